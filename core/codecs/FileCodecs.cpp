#include "core/codecs/FileCodecs.h"
