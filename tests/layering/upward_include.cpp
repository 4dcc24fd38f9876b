// Compiled with the device layer's include folders: a higher layer's header is not seen.
#include "voice/WLSpeechViewShow.h"
