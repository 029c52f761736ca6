// The one translation unit that compiles the stb decoders. PNG is the only
// format the editor's assets use; the others stay out of the library.
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STB_IMAGE_IMPLEMENTATION
#define STB_TRUETYPE_IMPLEMENTATION
#include "ui/stb.h"
