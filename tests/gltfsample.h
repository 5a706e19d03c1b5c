// A small glTF part made here rather than fetched: a ramp 2 wide rising 1 over 4 metres toward
// the level's +z (north) onto a platform 4 deep, with texture coordinates and one textured
// material, as a .glb (the image inside) or a .gltf beside its .bin and .png. Faces are given in
// the level's frame, wound outward, and written in glTF's (z turned round, corners the other way).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Builds a small textured mesh in memory and writes it in both forms glTF has: JSON text with a
// separate buffer, and one binary container. Each face goes through AddFace, which settles the
// winding and appends to shared position, coordinate and index arrays. These are laid end to end
// in one byte buffer, and the JSON quotes their offsets. One lambda writes both JSON texts, so
// their geometry agrees; only the binary form carries the image in its buffer.
struct GltfSampleFiles
{
    std::string json;                // the .gltf, or the JSON chunk of the .glb
    std::vector<uint8_t> bin;        // the .bin (for a .gltf)
    std::vector<uint8_t> glb;        // the whole .glb
};

namespace gltfsample
{
struct Point
{
    float x, y, z;
};

// The normal of the first three corners is tested against outward, which need only point to the
// right side, at any length. The ramp's normal comes out as (0, -8, 2), its product with (0, 1,
// -1) is -10, so the corners are turned. Pass three or four corners in order round the face:
// swapping the second with the last reverses the whole order only for those counts.
inline void AddFace(std::vector<float> *pPositions, std::vector<float> *pUvs, std::vector<uint16_t> *pIndices,
                    std::vector<Point> corners, Point outward)
{
    Point a = corners[0], b = corners[1], c = corners[2];
    float n[3] = {(b.y - a.y) * (c.z - a.z) - (b.z - a.z) * (c.y - a.y), (b.z - a.z) * (c.x - a.x) - (b.x - a.x) * (c.z - a.z),
                  (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)};
    if (n[0] * outward.x + n[1] * outward.y + n[2] * outward.z < 0)
        std::swap(corners[1], corners[corners.size() - 1]);
    // Taken before the corners go in, so the indices start at this face's own vertices; faces
    // share none. A quad starting at 0 becomes 0, 2, 1 and 0, 3, 2.
    uint16_t first = (uint16_t)(pPositions->size() / 3);
    for (const Point &p : corners)
    {
        // glTF's frame: z turned round.
        pPositions->insert(pPositions->end(), {p.x, p.y, -p.z});
        // Height is added to the second coordinate so that it still varies on the upright end
        // face, where z is constant. At the ramp's top it is 4 / 4 + 1 / 2 = 1.5, so the texture
        // must repeat.
        pUvs->insert(pUvs->end(), {(p.x + 1) / 2, p.z / 4 + p.y / 2});
    }
    // A fan, corners the other way for glTF's hand.
    for (uint16_t i = 1; i + 1u < corners.size(); ++i)
        pIndices->insert(pIndices->end(), {first, (uint16_t)(first + i + 1), (uint16_t)(first + i)});
}

// The filler is the caller's choice because a .glb pads its JSON chunk with spaces and its binary
// chunk with zeros.
inline void Pad(std::vector<uint8_t> *pBytes, uint8_t value)
{
    while (pBytes->size() % 4)
        pBytes->push_back(value);
}

// Copies bytes as the host lays them out; glTF is little-endian, so the host must be too. pData
// must not point into pBytes, which may reallocate.
inline void Append(std::vector<uint8_t> *pBytes, const void *pData, size_t size)
{
    pBytes->insert(pBytes->end(), (const uint8_t *)pData, (const uint8_t *)pData + size);
}
} // namespace gltfsample

// png: the texture's PNG file; baseName: what the .gltf calls its .bin and .png ("ramp").
inline GltfSampleFiles GltfSample_Ramp(const std::vector<uint8_t> &png, const std::string &baseName = "ramp")
{
    using namespace gltfsample;
    std::vector<float> positions, uvs;
    std::vector<uint16_t> indices;
    AddFace(&positions, &uvs, &indices, {{-1, 0, 0}, {1, 0, 0}, {1, 1, 4}, {-1, 1, 4}}, {0, 1, -1});
    // The same corners serve both sides: outward follows the sign of x, and AddFace turns one of
    // them.
    for (float x : {-1.0f, 1.0f})
        AddFace(&positions, &uvs, &indices, {{x, 0, 0}, {x, 0, 4}, {x, 1, 4}}, {x, 0, 0});
    AddFace(&positions, &uvs, &indices, {{-1, 1, 4}, {1, 1, 4}, {1, 1, 8}, {-1, 1, 8}}, {0, 1, 0});
    AddFace(&positions, &uvs, &indices, {{-1, 0, 8}, {1, 0, 8}, {1, 1, 8}, {-1, 1, 8}}, {0, 0, 1});
    for (float x : {-1.0f, 1.0f})
        AddFace(&positions, &uvs, &indices, {{x, 0, 4}, {x, 0, 8}, {x, 1, 8}, {x, 1, 4}}, {x, 0, 0});

    GltfSampleFiles files;
    std::vector<uint8_t> &bin = files.bin;
    // With 26 vertices and 36 indices the offsets are 0, 312 and 520, and the length is 592.
    // Floats go before the 16-bit indices so that each array stays aligned.
    size_t positionOffset = bin.size();
    Append(&bin, positions.data(), positions.size() * 4);
    size_t uvOffset = bin.size();
    Append(&bin, uvs.data(), uvs.size() * 4);
    size_t indexOffset = bin.size();
    Append(&bin, indices.data(), indices.size() * 2);
    Pad(&bin, 0);
    size_t binLength = bin.size();
    size_t vertices = positions.size() / 3;

    auto json = [&](bool bBinary) {
        // A copy, so that files.bin stays free of the image.
        std::vector<uint8_t> withImage = bin;
        size_t imageOffset = withImage.size();
        Append(&withImage, png.data(), png.size());
        Pad(&withImage, 0);
        std::string views = "{\"buffer\":0,\"byteOffset\":" + std::to_string(positionOffset) + ",\"byteLength\":" +
                            std::to_string(uvOffset - positionOffset) + "},{\"buffer\":0,\"byteOffset\":" +
                            std::to_string(uvOffset) + ",\"byteLength\":" + std::to_string(indexOffset - uvOffset) +
                            "},{\"buffer\":0,\"byteOffset\":" + std::to_string(indexOffset) + ",\"byteLength\":" +
                            std::to_string(indices.size() * 2) + "}";
        // This becomes view 3, which the embedded image names. Its length is the PNG's own,
        // without the padding.
        if (bBinary)
            views += ",{\"buffer\":0,\"byteOffset\":" + std::to_string(imageOffset) + ",\"byteLength\":" +
                     std::to_string(png.size()) + "}";
        // The position bounds are written by hand and must follow any change to the faces: z 0 to
        // 8 is stored as -8 to 0.
        std::string text =
            "{\"asset\":{\"version\":\"2.0\",\"generator\":\"Plim tests\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
            "\"nodes\":[{\"name\":\"Ramp\",\"mesh\":0}],"
            "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0,\"TEXCOORD_0\":1},\"indices\":2,\"material\":0}]}],"
            "\"materials\":[{\"name\":\"Painted\",\"pbrMetallicRoughness\":{\"baseColorFactor\":[1,0.9,0.8,1],"
            "\"baseColorTexture\":{\"index\":0}}}],"
            "\"textures\":[{\"source\":0}],\"images\":[" +
            std::string(bBinary ? "{\"bufferView\":3,\"mimeType\":\"image/png\"}" : "{\"uri\":\"" + baseName + ".png\"}") +
            "],\"buffers\":[{\"byteLength\":" + std::to_string(bBinary ? withImage.size() : binLength) +
            (bBinary ? std::string() : ",\"uri\":\"" + baseName + ".bin\"") + "}],\"bufferViews\":[" + views +
            "],\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":" + std::to_string(vertices) +
            ",\"type\":\"VEC3\",\"min\":[-1,0,-8],\"max\":[1,1,0]},{\"bufferView\":1,\"componentType\":5126,\"count\":" +
            std::to_string(vertices) + ",\"type\":\"VEC2\"},{\"bufferView\":2,\"componentType\":5123,\"count\":" +
            std::to_string(indices.size()) + ",\"type\":\"SCALAR\"}]}";
        if (bBinary)
        {
            // Padded before the header is made, since the total length counts the padded chunks
            // and their two 8-byte heads.
            std::vector<uint8_t> chunk(text.begin(), text.end());
            Pad(&chunk, ' ');
            uint32_t header[3] = {0x46546C67, 2, (uint32_t)(12 + 8 + chunk.size() + 8 + withImage.size())};
            Append(&files.glb, header, sizeof(header));
            uint32_t jsonHead[2] = {(uint32_t)chunk.size(), 0x4E4F534A};
            Append(&files.glb, jsonHead, sizeof(jsonHead));
            Append(&files.glb, chunk.data(), chunk.size());
            uint32_t binHead[2] = {(uint32_t)withImage.size(), 0x004E4942};
            Append(&files.glb, binHead, sizeof(binHead));
            Append(&files.glb, withImage.data(), withImage.size());
        }
        return text;
    };
    // Called for its effect on files.glb, which it appends to, so it must run only once.
    json(true);
    files.json = json(false);
    return files;
}
