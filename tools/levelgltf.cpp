// Reading glTF files into level triangles, with every count and offset checked.
#include "tools/levelgltf.h"

#include "tools/descreader.h"
#include "tools/gltfloader.h"
#include "tools/texconvert.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

// Constants

static constexpr int kTriangles = 4, kTriangleStrip = 5, kTriangleFan = 6;

// Records

namespace
{
// A 4 by 4 column-major matrix, as glTF stores one.
struct Matrix
{
    // Row and column sit at m[column * 4 + row], so a translation is in m[12] to m[14].
    double m[16];
};

// Passed down through the reading functions. One that returns false has put its reason in error;
// the pointers are borrowed for the length of LevelGltf_Read.
struct Reader
{
    const tinygltf::Model *pModel;
    LevelGltfModel *pOut;
    std::string error;
    // Counts visits over all roots, not distinct nodes: a node reached twice counts twice.
    int nodesVisited = 0;
    // Must be set before ReadMaterials runs, which takes the file's name from it.
    const LevelGltfSource *pSource = nullptr;
};
} // namespace

// Internal functions: messages

// What a message quotes from the file, on one line and printable: lines joined with "; ", every
// other byte outside printable ASCII as \xNN.
static std::string Printable(const std::string &text)
{
    std::string shown;
    for (size_t i = 0; i < text.size(); ++i)
    {
        unsigned char c = (unsigned char)text[i];
        if (c == '\n' || c == '\r')
        {
            // A run of line breaks becomes one separator and leading ones vanish, so "a", CR, LF,
            // "b" is shown as "a; b".
            if (!shown.empty() && (shown.size() < 2 || shown.compare(shown.size() - 2, 2, "; ") != 0))
                shown += "; ";
        }
        else if (c >= 0x20 && c <= 0x7E)
            shown += (char)c;
        else
        {
            char escape[8];
            std::snprintf(escape, sizeof(escape), "\\x%02X", c);
            shown += escape;
        }
    }
    // A text ending in a line break would otherwise end in a dangling separator.
    while (!shown.empty() && (shown.back() == ' ' || shown.back() == ';'))
        shown.pop_back();
    return shown;
}

// Internal functions: transforms

static Matrix Identity(void)
{
    Matrix matrix = {};
    matrix.m[0] = matrix.m[5] = matrix.m[10] = matrix.m[15] = 1;
    return matrix;
}

// The product applies b first and then a, which is why ReadNode passes the parent on the left.
static Matrix Multiply(const Matrix &a, const Matrix &b)
{
    Matrix r = {};
    for (int column = 0; column < 4; ++column)
    {
        for (int row = 0; row < 4; ++row)
        {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a.m[k * 4 + row] * b.m[column * 4 + k];
            r.m[column * 4 + row] = sum;
        }
    }
    return r;
}

static Matrix NodeMatrix(const tinygltf::Node &node)
{
    Matrix matrix = Identity();
    // A full matrix takes precedence; translation, scale and rotation are then ignored.
    if (node.matrix.size() == 16)
    {
        for (int i = 0; i < 16; ++i)
            matrix.m[i] = node.matrix[i];
        return matrix;
    }
    // The defaults are the identity, so a part the file omits changes nothing.
    double t[3] = {0, 0, 0}, s[3] = {1, 1, 1}, q[4] = {0, 0, 0, 1};
    if (node.translation.size() == 3)
        std::copy(node.translation.begin(), node.translation.end(), t);
    if (node.scale.size() == 3)
        std::copy(node.scale.begin(), node.scale.end(), s);
    if (node.rotation.size() == 4)
        std::copy(node.rotation.begin(), node.rotation.end(), q);
    double x = q[0], y = q[1], z = q[2], w = q[3];
    // The rotation of a unit quaternion (x, y, z, w), written column after column. Example: (0,
    // 0.7071, 0, 0.7071), 90 degrees about y, has the first column (0, 0, -1), so the x axis turns
    // to -z.
    double r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
                   2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
                   2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y)};
    // Scaling whole columns puts the scale before the rotation, and the translation comes last: T
    // * R * S, the order glTF prescribes.
    for (int column = 0; column < 3; ++column)
    {
        for (int row = 0; row < 3; ++row)
            matrix.m[column * 4 + row] = r[column * 3 + row] * s[column];
        matrix.m[12 + column] = t[column];
    }
    return matrix;
}

// One bad number, or an overflow while multiplying, would spoil the matrices of all children, so
// ReadNode tests each node's product before using it.
static bool Finite(const Matrix &matrix)
{
    for (double v : matrix.m)
    {
        if (!std::isfinite(v))
            return false;
    }
    return true;
}

// Internal functions: accessors

// The bytes of element i of an accessor, its size checked against its view and buffer.
static bool AccessorBytes(Reader *pReader, int index, int wantedType, const char *pWhat, const uint8_t **ppFirst,
                          size_t *pStride, size_t *pCount, int *pComponentType, bool *pNormalized)
{
    const tinygltf::Model &model = *pReader->pModel;
    if (index < 0 || (size_t)index >= model.accessors.size())
    {
        pReader->error = std::string("its ") + pWhat + " name an accessor it does not have";
        return false;
    }
    const tinygltf::Accessor &accessor = model.accessors[index];
    // A sparse accessor replaces some of its elements with values stored elsewhere; reading the
    // plain bytes alone would give wrong numbers, so it is refused.
    if (accessor.sparse.isSparse)
    {
        pReader->error = std::string("its ") + pWhat + " are a sparse accessor, which is not read";
        return false;
    }
    if (accessor.type != wantedType)
    {
        pReader->error = std::string("its ") + pWhat + " have the wrong type";
        return false;
    }
    size_t componentSize = 0;
    switch (accessor.componentType)
    {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
    case TINYGLTF_COMPONENT_TYPE_BYTE:
        componentSize = 1;
        break;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
    case TINYGLTF_COMPONENT_TYPE_SHORT:
        componentSize = 2;
        break;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
        componentSize = 4;
        break;
    default:
        pReader->error = std::string("its ") + pWhat + " have an unknown component type";
        return false;
    }
    int components = tinygltf::GetNumComponentsInType((uint32_t)accessor.type);
    if (components <= 0 || accessor.bufferView < 0 || (size_t)accessor.bufferView >= model.bufferViews.size())
    {
        pReader->error = std::string("its ") + pWhat + " lie in no buffer view";
        return false;
    }
    const tinygltf::BufferView &view = model.bufferViews[accessor.bufferView];
    if (view.buffer < 0 || (size_t)view.buffer >= model.buffers.size())
    {
        pReader->error = std::string("the buffer view of its ") + pWhat + " names no buffer";
        return false;
    }
    const std::vector<unsigned char> &buffer = model.buffers[view.buffer].data;
    uint64_t element = (uint64_t)componentSize * (uint64_t)components;
    // A byteStride of 0 means tightly packed elements, 12 bytes apart for a VEC3 of floats.
    uint64_t stride = view.byteStride ? view.byteStride : element;
    // Each subtraction below is guarded by the comparison before it, and the division bounds count
    // before it is multiplied, so the sums do not wrap. Example: a view of 100 bytes with 12-byte
    // elements passes count 8 (7 * 12 + 12 = 96); count 9 gets past the division, as 8 > 8 is
    // false, and fails the last test with 108.
    uint64_t count = accessor.count;
    // Everything in 64 bits: offsets and counts come from the file.
    if (view.byteOffset > buffer.size() || view.byteLength > buffer.size() - view.byteOffset || stride < element ||
        count == 0 || accessor.byteOffset > view.byteLength ||
        (count - 1) > (view.byteLength - accessor.byteOffset) / stride ||
        accessor.byteOffset + (count - 1) * stride + element > view.byteLength)
    {
        pReader->error = std::string("its ") + pWhat + " reach past the data the file holds";
        return false;
    }
    *ppFirst = buffer.data() + view.byteOffset + accessor.byteOffset;
    *pStride = (size_t)stride;
    *pCount = (size_t)count;
    *pComponentType = accessor.componentType;
    *pNormalized = accessor.normalized;
    return true;
}

// Matches the switch in AccessorBytes, which has already refused unknown types, so the 1 at the
// end stands for the two byte types.
static size_t ComponentSize(int componentType)
{
    return componentType == TINYGLTF_COMPONENT_TYPE_FLOAT || componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT ? 4
           : componentType == TINYGLTF_COMPONENT_TYPE_SHORT || componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ? 2
                                                                                                                      : 1;
}

// memcpy is used because p need not be aligned for the type. Normalised signed values are held at
// -1, since the most negative one overshoots: -128 / 127 is about -1.008. A double holds a 32-bit
// index exactly, so indices can be read through here too.
static double Component(const uint8_t *p, int componentType, bool bNormalized)
{
    switch (componentType)
    {
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
    {
        float value;
        std::memcpy(&value, p, 4);
        return value;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return bNormalized ? p[0] / 255.0 : p[0];
    case TINYGLTF_COMPONENT_TYPE_BYTE:
        return bNormalized ? std::max(-1.0, (int8_t)p[0] / 127.0) : (int8_t)p[0];
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
    {
        uint16_t value;
        std::memcpy(&value, p, 2);
        return bNormalized ? value / 65535.0 : value;
    }
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    {
        int16_t value;
        std::memcpy(&value, p, 2);
        return bNormalized ? std::max(-1.0, value / 32767.0) : value;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    {
        uint32_t value;
        std::memcpy(&value, p, 4);
        return value;
    }
    }
    return 0;
}

static bool ReadPrimitive(Reader *pReader, const tinygltf::Primitive &primitive, const Matrix &matrix)
{
    // A negative mode is taken as triangles, the glTF default; points and lines are skipped
    // without an error.
    int mode = primitive.mode < 0 ? kTriangles : primitive.mode;
    if (mode != kTriangles && mode != kTriangleStrip && mode != kTriangleFan)
        return true;
    auto position = primitive.attributes.find("POSITION");
    if (position == primitive.attributes.end())
    {
        pReader->error = "a triangle primitive has no POSITION";
        return false;
    }
    const uint8_t *pPositions, *pUvs = nullptr, *pIndices = nullptr;
    size_t positionStride, positionCount, uvStride = 0, uvCount = 0, indexStride = 0, indexCount = 0;
    int positionType, uvType = 0, indexType = 0;
    bool bNormalized, bUvNormalized = false, bIndexNormalized;
    if (!AccessorBytes(pReader, position->second, TINYGLTF_TYPE_VEC3, "positions", &pPositions, &positionStride,
                       &positionCount, &positionType, &bNormalized))
        return false;
    auto uv = primitive.attributes.find("TEXCOORD_0");
    if (uv != primitive.attributes.end() &&
        !AccessorBytes(pReader, uv->second, TINYGLTF_TYPE_VEC2, "texture coordinates", &pUvs, &uvStride, &uvCount, &uvType,
                       &bUvNormalized))
        return false;
    // Both lists are read with the same vertex number, which is checked against positionCount
    // alone, so a shorter list of texture coordinates would be overrun.
    if (pUvs && uvCount < positionCount)
    {
        pReader->error = "a primitive has fewer texture coordinates than positions";
        return false;
    }
    if (primitive.indices >= 0)
    {
        if (!AccessorBytes(pReader, primitive.indices, TINYGLTF_TYPE_SCALAR, "indices", &pIndices, &indexStride,
                           &indexCount, &indexType, &bIndexNormalized))
            return false;
        // A signed or float index could be negative or fractional, and the corner lambda converts
        // it to size_t.
        if (indexType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE && indexType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
            indexType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
        {
            pReader->error = "its indices are not unsigned whole numbers";
            return false;
        }
    }
    size_t corners = pIndices ? indexCount : positionCount;
    // Seven corners make 2 triangles as a list, the seventh being ignored, and 5 as a strip or
    // fan.
    size_t triangles = mode == kTriangles ? corners / 3 : corners >= 3 ? corners - 2 : 0;
    // This test precedes every push, so the total stays within the limit and the subtraction does
    // not wrap. Degenerate triangles count here although they are dropped later.
    if (triangles > LEVELGLTF_MAX_TRIANGLES - pReader->pOut->triangles.size())
    {
        pReader->error = "it holds more than " + std::to_string(LEVELGLTF_MAX_TRIANGLES) + " triangles";
        return false;
    }
    // A negative number means no material and is passed on as it is.
    if (primitive.material >= (int)pReader->pModel->materials.size())
    {
        pReader->error = "a primitive names a material the file does not have";
        return false;
    }
    auto corner = [&](size_t k, size_t *pVertex) {
        size_t vertex = pIndices ? (size_t)Component(pIndices + k * indexStride, indexType, false) : k;
        *pVertex = vertex;
        return vertex < positionCount;
    };
    for (size_t t = 0; t < triangles; ++t)
    {
        // Every second triangle of a strip turns the other way, so its last two corners are
        // exchanged: triangle 0 takes corners 0, 1, 2 and triangle 1 takes 1, 3, 2. The triangles
        // of a fan share corner 0.
        size_t k[3];
        if (mode == kTriangles)
            k[0] = 3 * t, k[1] = 3 * t + 1, k[2] = 3 * t + 2;
        else if (mode == kTriangleStrip)
            k[0] = t, k[1] = t % 2 ? t + 2 : t + 1, k[2] = t % 2 ? t + 1 : t + 2;
        else
            k[0] = 0, k[1] = t + 1, k[2] = t + 2;
        LevelGltfTriangle triangle;
        triangle.material = primitive.material;
        bool bDegenerate = false;
        for (int c = 0; c < 3; ++c)
        {
            size_t vertex;
            if (!corner(k[c], &vertex))
            {
                pReader->error = "an index names a vertex the primitive does not have";
                return false;
            }
            const uint8_t *p = pPositions + vertex * positionStride;
            double local[3];
            for (int axis = 0; axis < 3; ++axis)
                local[axis] = Component(p + axis * ComponentSize(positionType), positionType, bNormalized);
            // The point is multiplied as a column with w = 1; the matrix's bottom row is not used.
            double world[3];
            for (int row = 0; row < 3; ++row)
                world[row] = matrix.m[row] * local[0] + matrix.m[4 + row] * local[1] + matrix.m[8 + row] * local[2] +
                             matrix.m[12 + row];
            // One such vertex fails the whole file, not just its triangle; the limit is 100,000 on
            // each axis.
            if (!std::isfinite(world[0]) || !std::isfinite(world[1]) || !std::isfinite(world[2]) ||
                std::fabs(world[0]) > 1e5 || std::fabs(world[1]) > 1e5 || std::fabs(world[2]) > 1e5)
            {
                pReader->error = "a vertex lies beyond any level";
                return false;
            }
            // z turned round for the other hand; the corners go in the other order below.
            triangle.corners[c] = {world[0], world[1], -world[2]};
            if (pUvs)
            {
                const uint8_t *q = pUvs + vertex * uvStride;
                // Unlike positions, odd texture coordinates are tolerated: a value that is not
                // finite becomes 0 and the others are held within 10,000 either way.
                double u = Component(q, uvType, bUvNormalized), v = Component(q + ComponentSize(uvType), uvType, bUvNormalized);
                triangle.uvs[c] = {std::isfinite(u) ? std::clamp(u, -1e4, 1e4) : 0, std::isfinite(v) ? std::clamp(v, -1e4, 1e4) : 0};
            }
        }
        // Mirroring z turns the corners' product inward, and exchanging two corners turns it out
        // again. Example: (0,0,0), (1,0,0), (0,1,0) faces +z in the file; mirrored it must face
        // -z, which the exchanged order gives. The texture coordinates move with their corners.
        std::swap(triangle.corners[1], triangle.corners[2]);
        std::swap(triangle.uvs[1], triangle.uvs[2]);
        LevelVec3 n = LevelVec3_Cross(LevelVec3_Sub(triangle.corners[1], triangle.corners[0]),
                                      LevelVec3_Sub(triangle.corners[2], triangle.corners[0]));
        // n is twice the area long, so a length under 1e-8 drops the triangle without an error.
        bDegenerate = LevelVec3_Dot(n, n) < 1e-16;
        if (!bDegenerate)
            pReader->pOut->triangles.push_back(triangle);
    }
    return true;
}

static bool ReadNode(Reader *pReader, int index, const Matrix &parent, int depth)
{
    const tinygltf::Model &model = *pReader->pModel;
    // The range test comes first, so a bad index is not counted. The depth limit stops a node that
    // holds itself, and the visit limit stops trees whose shared children multiply.
    if (index < 0 || (size_t)index >= model.nodes.size() || depth > 64 || ++pReader->nodesVisited > LEVELGLTF_MAX_NODES)
    {
        pReader->error = index < 0 || (size_t)index >= model.nodes.size() ? "a node names a node it does not have"
                                                                           : "its nodes nest too deep or too many";
        return false;
    }
    const tinygltf::Node &node = model.nodes[index];
    Matrix matrix = Multiply(parent, NodeMatrix(node));
    if (!Finite(matrix))
    {
        pReader->error = "a node's transform is not a number";
        return false;
    }
    // A mesh used by several nodes is read again for each, giving separate triangles under each
    // node's transform.
    if (node.mesh >= 0)
    {
        if ((size_t)node.mesh >= model.meshes.size())
        {
            pReader->error = "a node names a mesh it does not have";
            return false;
        }
        for (const tinygltf::Primitive &primitive : model.meshes[node.mesh].primitives)
        {
            if (!ReadPrimitive(pReader, primitive, matrix))
                return false;
        }
    }
    for (int child : node.children)
    {
        if (!ReadNode(pReader, child, matrix, depth + 1))
            return false;
    }
    return true;
}

static bool ReadMaterials(Reader *pReader)
{
    const tinygltf::Model &model = *pReader->pModel;
    if (model.images.size() > LEVELGLTF_MAX_IMAGES)
    {
        pReader->error = "it holds more than " + std::to_string(LEVELGLTF_MAX_IMAGES) + " images";
        return false;
    }
    // Images are stored in file order with none skipped, so the image number of a material can
    // index the output list directly.
    for (size_t i = 0; i < model.images.size(); ++i)
    {
        const tinygltf::Image &image = model.images[i];
        LevelGltfImage out;
        // The name falls back to the URI and then to the number. A "data:" URI carries the content
        // itself and would flood a message, so it is passed over.
        out.name = Printable(!image.name.empty() ? image.name
                             : !image.uri.empty() && image.uri.compare(0, 5, "data:") != 0 ? image.uri
                                                                                           : "image " + std::to_string(i));
        out.source = Printable(pReader->pSource->name);
        out.bytes = image.image;
        if (image.bufferView >= 0)
        {
            const tinygltf::BufferView &view = model.bufferViews[image.bufferView];
            const std::vector<unsigned char> &buffer = model.buffers[view.buffer].data;
            // The offset is compared first so that the subtraction does not wrap. The view's bytes
            // then replace whatever image.image held.
            if (view.byteOffset > buffer.size() || view.byteLength > buffer.size() - view.byteOffset)
            {
                pReader->error = "an image reaches past the data the file holds";
                return false;
            }
            out.bytes.assign(buffer.begin() + (long)view.byteOffset, buffer.begin() + (long)(view.byteOffset + view.byteLength));
        }
        pReader->pOut->images.push_back(out);
    }
    for (const tinygltf::Material &material : model.materials)
    {
        LevelGltfMaterial out;
        out.name = material.name;
        const std::vector<double> &factor = material.pbrMetallicRoughness.baseColorFactor;
        if (factor.size() == 4)
        {
            // A factor of 0.5 gives 127.5, rounded to 128; one that is not finite counts as 1.
            auto channel = [](double value) {
                return (uint8_t)std::lround(std::clamp(std::isfinite(value) ? value : 1.0, 0.0, 1.0) * 255);
            };
            out.colour = {channel(factor[0]), channel(factor[1]), channel(factor[2]), channel(factor[3])};
        }
        int texture = material.pbrMetallicRoughness.baseColorTexture.index;
        if (texture >= 0)
        {
            // The chain runs from material to texture to source image, and each number is checked
            // before it indexes the next list.
            if ((size_t)texture >= model.textures.size() || model.textures[texture].source < 0 ||
                (size_t)model.textures[texture].source >= model.images.size())
            {
                pReader->error = "a material names a texture or image the file does not have";
                return false;
            }
            out.image = model.textures[texture].source;
        }
        pReader->pOut->materials.push_back(out);
    }
    return true;
}

// A whole file of at most the limit; what is said of it starts with `what`.
static bool ReadBounded(const std::string &path, const std::string &what, std::string *pText, std::string *pError)
{
    std::error_code error;
    // Asking for the size first avoids loading a huge file. When the size cannot be found, the
    // read below goes ahead and reports its own failure.
    uintmax_t size = std::filesystem::file_size(path, error);
    if (!error && size > LEVELGLTF_MAX_FILE_SIZE)
    {
        *pError = what + "is larger than " + std::to_string(LEVELGLTF_MAX_FILE_SIZE >> 20) + " MiB";
        return false;
    }
    if (!DescReader_ReadFile(path.c_str(), pText, pError))
    {
        *pError = what + *pError;
        return false;
    }
    return true;
}

// Files a .gltf names: below its folder only, and not too large.
static bool ReadNamedFile(const std::string &name, std::vector<uint8_t> *pData, std::string *pError, void *pContext)
{
    // Called back by the loader on behalf of LevelGltf_Read, which passes its source as pContext.
    const LevelGltfSource &source = *(const LevelGltfSource *)pContext;
    // Normalising folds inner steps, so a path that leaves the folder shows it at the front:
    // "a/../../b" becomes "../b" and is refused, while "a/../b" becomes "b" and is taken. An empty
    // source.folder means that no file may be named at all.
    std::filesystem::path relative = std::filesystem::path(name).lexically_normal();
    if (source.folder.empty() || name.empty() || relative.is_absolute() || relative.has_root_name() ||
        (!relative.empty() && *relative.begin() == ".."))
    {
        *pError = "'" + Printable(name) + "' lies outside the glTF file's folder: a glTF names only files beside it or below";
        return false;
    }
    std::string text;
    if (!ReadBounded((std::filesystem::path(source.folder) / relative).string(), "'" + Printable(name) + "' ", &text, pError))
        return false;
    pData->assign(text.begin(), text.end());
    return true;
}

// Operations

bool LevelGltf_Read(const uint8_t *pData, size_t size, const LevelGltfSource &source, LevelGltfModel *pModel,
                    std::string *pError)
{
    *pModel = LevelGltfModel();
    // Tested here as well as in ReadBounded, because a caller may bring the bytes without
    // LevelGltf_Load.
    if (size > LEVELGLTF_MAX_FILE_SIZE)
    {
        *pError = "larger than " + std::to_string(LEVELGLTF_MAX_FILE_SIZE >> 20) + " MiB";
        return false;
    }
    tinygltf::Model model;
    std::string error;
    if (!GltfLoader_Load(pData, size, source.bBinary, ReadNamedFile, (void *)&source, &model, &error))
    {
        *pError = Printable(error);
        if (pError->empty())
            *pError = "not a glTF file the reader takes";
        return false;
    }
    Reader reader{&model, pModel, ""};
    reader.pSource = &source;
    std::vector<int> roots;
    // The default scene is used if it exists, otherwise the first one; nodes outside the chosen
    // scene are not read.
    if (model.defaultScene >= 0 && (size_t)model.defaultScene < model.scenes.size())
        roots = model.scenes[model.defaultScene].nodes;
    else if (!model.scenes.empty())
        roots = model.scenes[0].nodes;
    else
    {
        // No scene: every node that no other node holds.
        std::vector<bool> held(model.nodes.size(), false);
        for (const tinygltf::Node &node : model.nodes)
        {
            for (int child : node.children)
            {
                if (child >= 0 && (size_t)child < held.size())
                    held[child] = true;
            }
        }
        for (size_t i = 0; i < held.size(); ++i)
        {
            if (!held[i])
                roots.push_back((int)i);
        }
    }
    bool bRead = ReadMaterials(&reader);
    // Each root starts at depth 0 with the identity, while nodesVisited runs on across them. The
    // first failure ends the loop.
    for (size_t i = 0; bRead && i < roots.size(); ++i)
        bRead = ReadNode(&reader, roots[i], Identity(), 0);
    if (bRead && pModel->triangles.empty())
    {
        reader.error = "it holds no triangles";
        bRead = false;
    }
    // A failure part of the way leaves triangles or images behind, so the model is emptied and the
    // caller gets a whole result or none.
    if (!bRead)
    {
        *pError = reader.error;
        *pModel = LevelGltfModel();
    }
    return bRead;
}

bool LevelGltf_Load(const std::string &path, LevelGltfModel *pModel, std::string *pError)
{
    LevelGltfSource source;
    source.name = path;
    std::string extension = std::filesystem::path(path).extension().string();
    // tolower is undefined for negative char values, hence the unsigned cast. Lowering the case
    // lets ".GLB" count as binary too.
    for (char &c : extension)
        c = (char)std::tolower((unsigned char)c);
    source.bBinary = extension == ".glb";
    source.folder = std::filesystem::path(path).parent_path().string();
    // A bare file name has no parent path, and ReadNamedFile refuses every name when the folder is
    // empty, so the current folder is named outright.
    if (source.folder.empty())
        source.folder = ".";
    std::string text;
    if (!ReadBounded(path, "", &text, pError))
        return false;
    return LevelGltf_Read((const uint8_t *)text.data(), text.size(), source, pModel, pError);
}

bool LevelGltf_DecodeImage(const LevelGltfImage &image, TexImage *pImage, std::string *pError)
{
    // The bytes are still encoded up to this point. On failure the decoder's message is made
    // printable and put after the names of file and image, which ReadMaterials has already made
    // printable.
    if (!TexConvert_DecodeImage(image.bytes.data(), image.bytes.size(), LEVELGLTF_MAX_TEXTURE_SIDE, pImage, pError))
    {
        *pError = (image.source.empty() ? "" : image.source + ": ") + "image \"" + image.name + "\": " + Printable(*pError);
        return false;
    }
    return true;
}
