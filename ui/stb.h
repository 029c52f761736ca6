// The stb image and font headers (Debian's libstb-dev), with their code
// compiled once, in stb.cpp.
#pragma once

#include <stb_image.h>
#include <stb_truetype.h>
