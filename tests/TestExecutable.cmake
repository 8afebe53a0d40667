# How a folder of GoogleTest cases becomes a test executable whose cases CTest
# runs one by one. Included from the top level, because the program's and the
# GIMP plug-in's tests are added from their own folders.
find_package(GTest REQUIRED)
include(GoogleTest)

# cadrelune_test_executable(NAME SOURCES file... [LIBRARIES lib...]
#     [DEFINITIONS def...] [DEPENDS target...] [PLUGIN] [EXPORTS]
#     [PROPERTIES property value...])
# Every one gets the tests' own clip writer and the tests folder on its
# include path. PLUGIN: it loads the built Cadrelune.so, named by
# CADRELUNE_MODULE_PATH, and is built after it. EXPORTS: it exports the
# stand-in platform to the module it loads. PROPERTIES go to every case.
function(cadrelune_test_executable name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "PLUGIN;EXPORTS" "" "SOURCES;LIBRARIES;DEFINITIONS;DEPENDS;PROPERTIES")
    set(tests_dir ${PROJECT_SOURCE_DIR}/tests)
    add_executable(${name} ${arg_SOURCES} ${tests_dir}/support/ClipWriter.cpp)
    target_include_directories(${name} PRIVATE ${tests_dir})
    target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} GTest::gtest_main)
    if(arg_DEFINITIONS)
        target_compile_definitions(${name} PRIVATE ${arg_DEFINITIONS})
    endif()
    if(arg_PLUGIN)
        target_compile_definitions(${name} PRIVATE CADRELUNE_MODULE_PATH="$<TARGET_FILE:cadrelune_plugin>")
        list(APPEND arg_DEPENDS cadrelune_plugin)
    endif()
    if(arg_DEPENDS)
        add_dependencies(${name} ${arg_DEPENDS})
    endif()
    if(arg_EXPORTS)
        set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
    endif()
    if(arg_PROPERTIES)
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${arg_PROPERTIES})
    else()
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
    endif()
endfunction()
