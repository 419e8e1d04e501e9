/* Resource and control IDs, shared by speex.rc and the dialog procedure. Plain macros, because
   the resource compiler's preprocessor reads this file too. */
#ifndef SPEEXFLT_RESOURCE_H
#define SPEEXFLT_RESOURCE_H

#define IDD_SETTINGS 101 /* the settings dialog template */
#define IDB_BANNER 102   /* the banner bitmap at its foot */

#define IDC_QUALITY_TRACKBAR 1001
#define IDC_QUALITY_VALUE 1002 /* the number at the trackbar's right end */
#define IDC_QUALITY_CAPTION 1003
#define IDC_QUALITY_MIN 1004
#define IDC_QUALITY_MED 1005 /* hidden */
#define IDC_QUALITY_MAX 1006
#define IDC_BANNER 1007
#define IDC_COMPLEXITY_TRACKBAR 1008
#define IDC_COMPLEXITY_VALUE 1009
#define IDC_COMPLEXITY_CAPTION 1010
#define IDC_COMPLEXITY_MIN 1011
#define IDC_COMPLEXITY_MED 1012 /* hidden */
#define IDC_COMPLEXITY_MAX 1013
#define IDC_VBR 1014
#define IDC_VAD 1015
#define IDC_DTX 1016

#endif
