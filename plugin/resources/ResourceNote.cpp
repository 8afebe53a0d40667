// The compiled resource file, carried in an ELF note named "Cadrelune" of
// type 1. The linker gathers notes into a segment that stays mapped, so the
// support library reads them from the loaded object, whatever its file is
// called and wherever it was loaded.

#ifndef CADRELUNE_COMPILED_RESOURCES
#error "CADRELUNE_COMPILED_RESOURCES names the compiled resource file"
#endif

__asm__(".pushsection .note.cadrelune.resources, \"a\", @note\n"
        ".balign 4\n"
        ".long 10\n"        // the name's size, its zero included
        ".long 2f - 1f\n"   // the resource file's size
        ".long 1\n"         // the note's type
        ".asciz \"Cadrelune\"\n"
        ".balign 4\n"
        "1: .incbin \"" CADRELUNE_COMPILED_RESOURCES "\"\n"
        "2: .balign 4\n"
        ".popsection\n");
