// The plug-in's about box as a GTK dialog: the dialog template the support
// library built from the plug-in's dialog description, its caption as the
// title and each control in its place, the dialog units turned into pixels of
// the dialog's font.
#pragma once

#include "platform/DialogTemplate.h"

namespace gimp_cadrelune {

// Runs the dialog modally until OK is pressed or it is closed.
//
// With CADRELUNE_DIALOG_DUMP set to a path prefix, the dialog describes itself
// once it is on screen, in <prefix>.txt (its title and every widget with its
// place, from GTK's widget tree) and <prefix>.png (a capture of its window),
// and then closes as if OK had been pressed: how a test without a person
// reads it.
void RunAboutDialog(const platform::DialogTemplateContents& contents);

} // namespace gimp_cadrelune
