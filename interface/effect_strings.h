/* The effect's texts and their string-table ids, shared by the resource script and the code so
   that the table the host reads and the native mirror of it cannot drift apart. Plain C
   preprocessor only: the resource compiler reads this file too. */
#ifndef DS_INTERFACE_EFFECT_STRINGS_H
#define DS_INTERFACE_EFFECT_STRINGS_H

#define DS_STR_EFFECT_NAME_ID 101
#define DS_STR_GROUP_NAME_ID 102
#define DS_STR_DESCRIPTION_ID 103

#define DS_STR_EFFECT_NAME "Diagonal-Stretch"
#define DS_STR_GROUP_NAME "Stretch"
#define DS_STR_DESCRIPTION "Va shrinks diagonally out of the frame."

#endif
