// glTF files: any bytes, read as a .glb and as a .gltf, give triangles within the limits whose
// corners are finite and materials that exist, or a refusal in printable text; a file the glTF
// names is never read (the source has no folder), and every image is decoded within its limit.
#include "fuzz/fuzzsupport.h"
#include "tools/levelgltf.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size)
{
    for (bool bBinary : {true, false})
    {
        LevelGltfSource source;
        source.name = "fuzz";
        source.bBinary = bBinary;
        LevelGltfModel model;
        std::string error;
        if (!LevelGltf_Read(pData, size, source, &model, &error))
        {
            FuzzSupport_Check(!error.empty(), "a refusal without a reason");
            FuzzSupport_CheckPrintable(error.c_str(), "the refusal");
            FuzzSupport_Check(model.triangles.empty(), "triangles from a refused file");
            continue;
        }
        FuzzSupport_Check(!model.triangles.empty() && model.triangles.size() <= LEVELGLTF_MAX_TRIANGLES,
                          "a triangle count outside its limits");
        FuzzSupport_Check(model.images.size() <= LEVELGLTF_MAX_IMAGES, "more images than the limit");
        for (const LevelGltfTriangle &triangle : model.triangles)
        {
            FuzzSupport_Check(triangle.material < (int)model.materials.size(), "a material the file does not have");
            for (const LevelVec3 &p : triangle.corners)
                FuzzSupport_Check(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z), "a corner not a number");
        }
        for (const LevelGltfMaterial &material : model.materials)
            FuzzSupport_Check(material.image < (int)model.images.size(), "an image the file does not have");
        for (const LevelGltfImage &image : model.images)
        {
            TexImage decoded;
            if (LevelGltf_DecodeImage(image, &decoded, &error))
                FuzzSupport_Check(decoded.width <= LEVELGLTF_MAX_TEXTURE_SIDE && decoded.height <= LEVELGLTF_MAX_TEXTURE_SIDE &&
                                      decoded.rgba.size() == (size_t)decoded.width * decoded.height * 4,
                                  "an image larger than the limit or than its pixels");
            else
                FuzzSupport_CheckPrintable(error.c_str(), "the image's refusal");
        }
    }
    return 0;
}
