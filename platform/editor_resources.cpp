// The editor's assets are one data resource of the library, the asset pack;
// both platforms find their files in it the same way.
#include "platform/asset_pack.h"
#include "platform/resources.h"

namespace platform {

std::span<const uint8_t> editorResource(std::string_view name) {
    return asset_pack::find(dataResource("EditorAssets.pack"), name);
}

}  // namespace platform
