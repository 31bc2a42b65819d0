#include "PictureToByteBlock.h"
