// Compiled with the device layer's include folders: a lower layer's header is seen.
#include "config/WLUserInfoData.h"
