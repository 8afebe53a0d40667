/* The ids of the plug-in's resources: Cadrelune.rc gives each resource its id
   from here, and the code asks for it by the same name. The resource compiler
   reads this file too, so it holds nothing but plain defines. */
#ifndef CADRELUNE_RESOURCE_IDS_H
#define CADRELUNE_RESOURCE_IDS_H

/* The records the host reads to register the plug-in. */
#define CADRELUNE_PROPERTY_LIST_ID 16000 /* "PIPL" */
#define CADRELUNE_INFORMATION_ID 1       /* "PIMI" */
#define CADRELUNE_KIND_ID 1              /* "_4HXR" */

/* The about box's dialog description ("EXVW"). */
#define CADRELUNE_ABOUT_DIALOG_ID 16000

/* Strings: the notice shown when a document can no longer be saved as a
   clip, and the caption of every notice. */
#define CADRELUNE_IMAGE_CHANGED_TEXT_ID 16001
#define CADRELUNE_NOTICE_CAPTION_ID 20001

#define CADRELUNE_VERSION_INFO_ID 1

#endif
