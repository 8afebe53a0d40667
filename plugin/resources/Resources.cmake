# The plug-in's resources, compiled once by the resource compiler from
# Cadrelune.rc and the binary records generate_resources.py writes.
# Windows links the compiled resources into Cadrelune.dll; Linux carries the
# same compiled resource file in an ELF note of the objects that hold the
# plug-in's code (Cadrelune.so, and every executable linking the static
# library), where the support library finds it from the module handle.
#
# Sets CADRELUNE_WINDOWS_RESOURCES or CADRELUNE_LINUX_RESOURCES (sources of
# the plug-in) and, on Linux, the object library cadrelune_resources.

find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(CADRELUNE_RESOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/resources)
set(CADRELUNE_GENERATED_DIR ${CMAKE_CURRENT_BINARY_DIR}/resources)
set(CADRELUNE_GENERATED_RESOURCES
    ${CADRELUNE_GENERATED_DIR}/PIPL.bin
    ${CADRELUNE_GENERATED_DIR}/PIMI.bin
    ${CADRELUNE_GENERATED_DIR}/_4HXR.bin
    ${CADRELUNE_GENERATED_DIR}/EXVW.bin)
add_custom_command(OUTPUT ${CADRELUNE_GENERATED_RESOURCES}
    COMMAND Python3::Interpreter ${CADRELUNE_RESOURCE_DIR}/generate_resources.py ${CADRELUNE_GENERATED_DIR}
    DEPENDS ${CADRELUNE_RESOURCE_DIR}/generate_resources.py
    COMMENT "Generating the binary registration resources"
    VERBATIM)

if(CMAKE_RC_COMPILER)
    set(CADRELUNE_WINDRES ${CMAKE_RC_COMPILER})
else()
    find_program(CADRELUNE_WINDRES NAMES i686-w64-mingw32-windres REQUIRED)
endif()

if(WIN32)
    set(CADRELUNE_COMPILED_RESOURCES ${CADRELUNE_GENERATED_DIR}/Cadrelune.res.obj)
    set(CADRELUNE_RESOURCE_FORMAT coff)
else()
    set(CADRELUNE_COMPILED_RESOURCES ${CADRELUNE_GENERATED_DIR}/Cadrelune.res)
    set(CADRELUNE_RESOURCE_FORMAT res)
endif()
add_custom_command(OUTPUT ${CADRELUNE_COMPILED_RESOURCES}
    COMMAND ${CADRELUNE_WINDRES} --target=pe-i386 -I ${CADRELUNE_GENERATED_DIR} -I ${CADRELUNE_RESOURCE_DIR}
            -O ${CADRELUNE_RESOURCE_FORMAT} ${CADRELUNE_RESOURCE_DIR}/Cadrelune.rc ${CADRELUNE_COMPILED_RESOURCES}
    DEPENDS ${CADRELUNE_RESOURCE_DIR}/Cadrelune.rc
            ${CADRELUNE_RESOURCE_DIR}/ResourceIds.h
            ${CADRELUNE_RESOURCE_DIR}/Cadrelune.manifest
            ${CADRELUNE_RESOURCE_DIR}/Cadrelune-isolation.manifest
            ${CADRELUNE_GENERATED_RESOURCES}
    COMMENT "Compiling the plug-in's resources"
    VERBATIM)

if(WIN32)
    set(CADRELUNE_WINDOWS_RESOURCES ${CADRELUNE_COMPILED_RESOURCES})
else()
    add_library(cadrelune_resources OBJECT ${CADRELUNE_RESOURCE_DIR}/ResourceNote.cpp)
    target_compile_definitions(cadrelune_resources PRIVATE
        CADRELUNE_COMPILED_RESOURCES="${CADRELUNE_COMPILED_RESOURCES}")
    set_source_files_properties(${CADRELUNE_RESOURCE_DIR}/ResourceNote.cpp PROPERTIES
        OBJECT_DEPENDS ${CADRELUNE_COMPILED_RESOURCES})
    set_target_properties(cadrelune_resources PROPERTIES POSITION_INDEPENDENT_CODE ON)
    set(CADRELUNE_LINUX_RESOURCES $<TARGET_OBJECTS:cadrelune_resources>)
endif()
