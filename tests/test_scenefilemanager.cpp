// The scene reader: finding chunks, the objects of each chunk type as the
// writer lays them out, and files that lie about their own sizes and counts.
#include "qnengine/qnanimation.h"
#include "qnengine/qncollisionmeshmanager.h"
#include "qnengine/qnentity.h"
#include "qnengine/qnnavigationmanager.h"
#include "qnengine/qnscenefilemanager.h"
#include "qnengine/qnsplinemanager.h"
#include "tests/scenefixture.h"

#include <functional>

namespace
{

// Builds scene bytes in memory with the scene writer, opens them as a loose file or from a pak,
// and compares what the reader functions give back with what went in. The Add helpers append to
// the fixture's shared `scene` buffer, so call order is chunk order and the first chunk starts at
// offset 0. A reader needs the stream on a chunk header, put there by opening, seeking or
// FindChunk, and returns an object the caller must destroy, or null. Damage tests change a copy of
// the buffer and expect null. NewBlocks is checked once streams are closed and objects destroyed,
// so leaks show up.
struct SceneFileManagerTest : SceneFixture
{
    // Anything a reader built, destroyed; true if something was built.
    static bool ReadAndDestroy(qnFileStream *pStream, uint32_t type)
    {
        // The type picks which reader is called, not what the file holds, so a test can point a
        // reader at the wrong chunk on purpose. The comma operator in the returns destroys the
        // object first and then yields true.
        switch (type)
        {
        case SceneFileChunk_AnimSequence:
            if (qnAnimSequence *p = qnSceneFileManager_ReadAnimSequence(pStream))
                return qnAnimSequence_Destroy(p), true;
            return false;
        case SceneFileChunk_Spline:
            if (qnSpline *p = qnSceneFileManager_ReadSpline(pStream))
                return qnSpline_Destroy(p), true;
            return false;
        case SceneFileChunk_CollisionMesh:
            if (qnCollisionMesh *p = qnSceneFileManager_ReadCollisionMesh(pStream))
                return qnCollisionMesh_Destroy(p), true;
            return false;
        case SceneFileChunk_NavigationMap:
            if (qnNavigationMap *p = qnSceneFileManager_ReadNavigationMap(pStream))
                return qnNavigationMap_Destroy(p), true;
            return false;
        // A type without a case of its own, 0 included, goes to the entity tree reader.
        default:
            if (qnEntity *p = qnSceneFileManager_ReadEntityTree(pStream, false))
                return qnEntity_Destroy(p), true;
            return false;
        }
    }

    // The default knot is in raw fixed-point units, not whole ones as SceneFixture_Vector makes
    // them; that is enough for tests that only need a chunk to exist.
    void AddSpline(const char *pName, std::vector<qnVector> knots = {{1, 2, 3}})
    {
        // A failed ASSERT returns from this helper only, and the calling test runs on with the
        // chunk absent. The same goes for the other Add helpers.
        ASSERT_TRUE(SceneWriter_AddSpline(&scene, {pName, "", kSceneWriterIdentity, knots}, &error)) << error;
    }

    void AddAnimSequence(const char *pName, uint32_t bones, uint32_t frames)
    {
        SceneWriterAnimSequence sequence{pName, bones, frames, 30, {}};
        // The writer takes one flat list of bones * frames keys. Each has the identity rotation
        // and its own list index as x, so 2 bones of 3 frames would give x from 0 to 5.
        for (uint32_t i = 0; i < bones * frames; ++i)
            sequence.keyFrames.push_back({{0, 0, 0, qnFIXED_ONE}, {(int)i, 0, 0}});
        ASSERT_TRUE(SceneWriter_AddAnimSequence(&scene, sequence, &error)) << error;
    }

    // One triangle over three vertices.
    void AddCollisionMesh(const char *pName)
    {
        // The corners lie in the XZ plane and the normal points along +Y. The damage tests count
        // on exactly 3 vertices and 1 triangle: a stored count of 4 or 2 is then one too many.
        SceneWriterCollisionMesh mesh{pName,
                                      {SceneFixture_Vector(0, 0, 0), SceneFixture_Vector(1, 0, 0), SceneFixture_Vector(0, 0, 1)},
                                      {{{0, 1, 2}, 0, {0, qnFIXED_ONE, 0}, 0}}};
        ASSERT_TRUE(SceneWriter_AddCollisionMesh(&scene, mesh, &error)) << error;
    }

    // Two cells side by side over four vertices; each steps to the other.
    void AddNavigationMap(const char *pName)
    {
        // In a cell the second group holds vertex indices and the third the neighbours by slot,
        // with -1 for no neighbour. Cell 0 reaches cell 1 through slot 1, and cell 1 reaches cell
        // 0 through slot 2, so the two directions use different slots and a mix-up would show.
        SceneWriterNavigationMap map{pName,
                                     {SceneFixture_Vector(0, 0, 0), SceneFixture_Vector(1, 0, 0), SceneFixture_Vector(0, 0, 1),
                                      SceneFixture_Vector(1, 0, 1)},
                                     {{0, {0, 1, 2}, {-1, 1, -1}, {}, {0, qnFIXED_ONE, 0}},
                                      {1, {1, 3, 2}, {-1, -1, 0}, {}, {0, 0, qnFIXED_ONE}}},
                                     {0xFFFFFFF7u, 0xFFFFFFFEu}};
        ASSERT_TRUE(SceneWriter_AddNavigationMap(&scene, map, &error)) << error;
    }
};

TEST_F(SceneFileManagerTest, FindChunkMatchesEveryGivenCriterionFromTheCurrentPosition)
{
    AddSpline("Route");
    AddAnimSequence("Run", 1, 1);
    ASSERT_TRUE(SceneWriter_AddMesh(&scene, {"Crate", "Level", "CrateGeom"}, &error)) << error;
    AddAnimSequence("walk", 1, 1);
    // Chunk starts are worked out from the bytes, without the reader under test: a chunk's first
    // four bytes are its whole size, header included, so start + size is the next start.
    uint32_t offset = 0;
    uint32_t chunkStarts[4];
    for (int i = 0; i < 4; ++i)
    {
        chunkStarts[i] = offset;
        offset += SceneFixture_GetU32(scene, offset);
    }
    const int32_t fileSize = (int32_t)scene.size();

    // A null name, a null parent name or a type of 0 leaves that criterion out. "Crate" as a
    // parent must fail although chunk 2 has that name, which shows that the two name fields are
    // not confused.
    struct Case
    {
        const char *pWhy;
        int from;                       // chunk to start the search at
        const char *pName, *pParentName;
        uint32_t type;
        int found;                      // chunk found, -1 for none
    } cases[] = {
        {"no criterion: the chunk here", 0, nullptr, nullptr, 0, 0},
        {"name without regard to case", 0, "ROUTE", nullptr, 0, 0},
        {"first chunk of a type", 0, nullptr, nullptr, SceneFileChunk_AnimSequence, 1},
        {"name and type both", 0, "WALK", nullptr, SceneFileChunk_AnimSequence, 3},
        {"parent name without regard to case", 0, nullptr, "level", 0, 2},
        {"name right, type wrong", 0, "Run", nullptr, SceneFileChunk_Spline, -1},
        {"a parent nobody names", 0, nullptr, "Crate", 0, -1},
        {"only forward from the current position", 2, "Run", nullptr, 0, -1},
        {"a later chunk from the middle", 2, "walk", nullptr, 0, 3},
    };
    // The expected offsets are the same for both kinds of file, so within a pak Seek and Tell must
    // count from the start of the scene, not of the pak.
    for (bool bPak : {false, true})
    {
        for (const Case &c : cases)
        {
            qnFileStream *pStream = Open(bPak);
            ASSERT_NE(pStream, nullptr);
            // The search begins with the chunk at the current position, so seeking to chunk 2
            // leaves "Run" in chunk 1 out of reach.
            ASSERT_EQ(pStream->Seek(pStream, (int)chunkStarts[c.from], 0), 0);
            bool bFound = qnSceneFileManager_FindChunk(pStream, c.pName, c.pParentName, c.type);
            EXPECT_EQ(bFound, c.found >= 0) << c.pWhy << (bPak ? " (pak)" : " (loose)");
            EXPECT_EQ(pStream->Tell(pStream), c.found >= 0 ? (int32_t)chunkStarts[c.found] : fileSize)
                << c.pWhy << ": the stream is at the chunk found, or at the end of the file";
            Close(pStream);
        }
    }
}

TEST_F(SceneFileManagerTest, FindChunkStopsAtAChunkSizeThatCannotBeStepped)
{
    // A size of 0 would find the same header for ever; one under 72 would step backwards.
    for (uint32_t size : {0u, 71u})
    {
        // Starting over gives the second size an undamaged pair of chunks, with "First" at offset
        // 0 again.
        scene.clear();
        AddSpline("First");
        AddSpline("Second");
        // Overwrites the size of "First". "Second" is intact, but can only be reached by stepping
        // over the damaged chunk, so the search has to give up instead.
        SceneFixture_PutU32(&scene, 0, size);
        qnFileStream *pStream = Open();
        EXPECT_FALSE(qnSceneFileManager_FindChunk(pStream, "Second", nullptr, 0)) << "size " << size;
        // FindChunk has used the stream, so the comma expression rewinds it to the damaged header
        // before SkipChunk gets it.
        EXPECT_FALSE(qnSceneFileManager_SkipChunk((pStream->Seek(pStream, 0, 0), pStream))) << "size " << size;
        Close(pStream);
    }
}

TEST_F(SceneFileManagerTest, SkipChunkMovesPastTheWholeChunk)
{
    // Two knots here and one in "Second" make the chunks differ in length, so a skip by a fixed
    // amount could not land right both times.
    AddSpline("First", {{1, 2, 3}, {4, 5, 6}});
    AddSpline("Second");
    qnFileStream *pStream = Open();
    EXPECT_TRUE(qnSceneFileManager_SkipChunk(pStream));
    EXPECT_EQ(pStream->Tell(pStream), (int)SceneFixture_GetU32(scene, 0));
    EXPECT_TRUE(qnSceneFileManager_SkipChunk(pStream));
    EXPECT_EQ(pStream->Tell(pStream), (int)scene.size());
    EXPECT_FALSE(qnSceneFileManager_SkipChunk(pStream)) << "no header at the end of the file";
    Close(pStream);
}

TEST_F(SceneFileManagerTest, AnimSequenceKeyFramesAreBoneMajor)
{
    // Two bones of three frames: the file holds bone 0 frames 0-2, then bone 1 frames 0-2.
    SceneWriterAnimSequence sequence{"Run", 2, 3, 25, {}};
    // Values differ for each key, so a wrong order cannot pass. Were the list read frame by frame,
    // bone 0 frame 1 would come from index 2 and have rotation.y of -2 instead of -1.
    for (int i = 0; i < 6; ++i)
        sequence.keyFrames.push_back({{i, -i, 2 * i, qnFIXED_ONE - i}, {100 + i, 200 + i, 300 + i}});
    ASSERT_TRUE(SceneWriter_AddAnimSequence(&scene, sequence, &error)) << error;

    qnFileStream *pStream = Open();
    // FindChunk leaves the stream at the start of the header, which is where the reader has to
    // begin.
    ASSERT_TRUE(qnSceneFileManager_FindChunk(pStream, nullptr, nullptr, SceneFileChunk_AnimSequence));
    qnAnimSequence *pSequence = qnSceneFileManager_ReadAnimSequence(pStream);
    // The stream is closed before the sequence is looked at, so the object must not depend on it
    // for its keys.
    Close(pStream);
    ASSERT_NE(pSequence, nullptr);
    EXPECT_STREQ(qnAnimSequence_GetName(pSequence), "Run");
    EXPECT_EQ(qnAnimSequence_GetFramesPerSecond(pSequence), 25u);
    // In milliseconds: 3 frames at 25 per second are 3 * 1000 / 25 = 120.
    EXPECT_EQ(qnAnimSequence_GetDuration(pSequence), 120u);
    ASSERT_EQ(qnAnimSequence_GetNumberOfBones(pSequence), 2u);
    ASSERT_EQ(qnAnimSequence_GetNumberOfFrames(pSequence), 3u);
    for (uint32_t bone = 0; bone < 2; ++bone)
    {
        for (uint32_t frame = 0; frame < 3; ++frame)
        {
            const qnAnimKeyFrame *pKey = qnAnimSequence_GetKeyFrame(pSequence, bone, frame);
            // The index of this key in the written list. Bone 1 frame 2 is 1 * 3 + 2 = 5, so its
            // rotation.y is -5 and its transform.z is 305.
            const int i = (int)(bone * 3 + frame);
            EXPECT_EQ(pKey->rotation.y, -i) << "bone " << bone << " frame " << frame;
            EXPECT_EQ(pKey->rotation.w, qnFIXED_ONE - i) << "bone " << bone << " frame " << frame;
            EXPECT_EQ(pKey->transform.z, 300 + i) << "bone " << bone << " frame " << frame;
        }
    }
    qnAnimSequence_Destroy(pSequence);
    EXPECT_EQ(NewBlocks(), 0u);
}

TEST_F(SceneFileManagerTest, SplineKeepsItsKnotsAndTransform)
{
    qnMatrix matrix = kSceneWriterIdentity;
    // A matrix other than the identity is needed to tell whether the stored transform is applied
    // to the knots.
    matrix.pos = SceneFixture_Vector(10, 0, 0);
    SceneWriterSpline spline{"Route", "", matrix, {SceneFixture_Vector(1, 2, 3), SceneFixture_Vector(-4, 5, 6)}};
    ASSERT_TRUE(SceneWriter_AddSpline(&scene, spline, &error)) << error;

    qnFileStream *pStream = Open(true);
    qnSpline *pSpline = qnSceneFileManager_ReadSpline(pStream);
    Close(pStream);
    ASSERT_NE(pSpline, nullptr);
    EXPECT_STREQ(qnEntity_GetName(&pSpline->entity), "") << "splines keep no name";
    ASSERT_EQ(qnSpline_GetNumberOfKnots(pSpline), 2u);
    qnVector pos;
    qnSpline_GetKnotPosition(pSpline, 0, &pos);
    // Knot positions come back with the spline's transform applied: x is 1 + 10 = 11 here and -4 +
    // 10 = 6 for the second knot, while y and z stay as written.
    EXPECT_EQ(pos.x, 11 * qnFIXED_ONE);
    EXPECT_EQ(pos.y, 2 * qnFIXED_ONE);
    qnSpline_GetKnotPosition(pSpline, 1, &pos);
    EXPECT_EQ(pos.x, 6 * qnFIXED_ONE);
    EXPECT_EQ(pos.z, 6 * qnFIXED_ONE);
    qnSpline_Destroy(pSpline);
    EXPECT_EQ(NewBlocks(), 0u);
}

TEST_F(SceneFileManagerTest, CollisionMeshAndNavigationMapComeBackAsWritten)
{
    AddCollisionMesh("Ground");
    AddNavigationMap("Walk");
    qnFileStream *pStream = Open();

    // The lower-case name also checks that case is ignored when a name and a type are given
    // together.
    ASSERT_TRUE(qnSceneFileManager_FindChunk(pStream, "ground", nullptr, SceneFileChunk_CollisionMesh));
    qnCollisionMesh *pMesh = qnSceneFileManager_ReadCollisionMesh(pStream);
    ASSERT_NE(pMesh, nullptr);
    // The name serves to find the chunk but is not kept in the mesh, unlike that of an animation
    // sequence.
    EXPECT_STREQ(qnCollisionMesh_GetName(pMesh), "");
    ASSERT_EQ(qnCollisionMesh_GetNumberOfVerts(pMesh), 3u);
    ASSERT_EQ(qnCollisionMesh_GetNumberOfTriangles(pMesh), 1u);
    EXPECT_EQ(qnCollisionMesh_GetVerts(pMesh)[2].z, qnFIXED_ONE);
    const qnCollisionTriangle &triangle = qnCollisionMesh_GetTriangles(pMesh)[0];
    EXPECT_EQ(triangle.vertIndices[1], 1);
    EXPECT_EQ(triangle.vertIndices[2], 2);
    EXPECT_EQ(triangle.normal.y, qnFIXED_ONE);

    // This search goes on from where the mesh reader stopped, so that reader must leave the stream
    // on a chunk boundary and not beyond "Walk".
    ASSERT_TRUE(qnSceneFileManager_FindChunk(pStream, "Walk", nullptr, SceneFileChunk_NavigationMap));
    qnNavigationMap *pMap = qnSceneFileManager_ReadNavigationMap(pStream);
    Close(pStream);
    ASSERT_NE(pMap, nullptr);
    ASSERT_EQ(qnNavigationMap_GetNumberOfVerts(pMap), 4u);
    ASSERT_EQ(qnNavigationMap_GetNumberOfCells(pMap), 2u);
    EXPECT_EQ(qnNavigationMap_GetCells(pMap)[1].vertIndices[1], 3u);
    EXPECT_EQ(qnNavigationMap_GetCells(pMap)[1].costs[2], qnFIXED_ONE);
    EXPECT_EQ(qnNavigationMap_GetNextCell(pMap, 0, 1), 1) << "through slot 1 of cell 0";
    EXPECT_EQ(qnNavigationMap_GetNextCell(pMap, 1, 0), 0) << "through slot 2 of cell 1";
    // A cell has no step to itself, and the answer is -1, which cannot be a cell index.
    EXPECT_EQ(qnNavigationMap_GetNextCell(pMap, 1, 1), -1);

    qnCollisionMesh_Destroy(pMesh);
    qnNavigationMap_Destroy(pMap);
    EXPECT_EQ(NewBlocks(), 0u);
}

TEST_F(SceneFileManagerTest, ReadersRefuseTheChunkOfAnotherType)
{
    AddSpline("Route");
    for (uint32_t type : {(uint32_t)SceneFileChunk_AnimSequence, (uint32_t)SceneFileChunk_CollisionMesh,
                          (uint32_t)SceneFileChunk_NavigationMap, 0u})
    {
        // A fresh stream for each type puts every reader on the spline's header, wherever the one
        // before it stopped.
        qnFileStream *pStream = Open();
        EXPECT_FALSE(ReadAndDestroy(pStream, type)) << "a spline read as type " << type;
        Close(pStream);
    }
    EXPECT_EQ(NewBlocks(), 0u);
}

// Every body is read within its chunk: a count or size that claims more than
// the chunk holds fails the object, even where the bytes that follow (here a
// spline chunk) would have satisfied the read; so does a short file.
TEST_F(SceneFileManagerTest, BodiesThatClaimMoreThanTheirChunkFail)
{
    // Offset of the first chunk's body. The counts damaged below sit at fixed places in it: bones
    // at 0 and frames at 4 for a sequence, knots at 48 for a spline behind its matrix, vertices at
    // 0 and triangles or cells at 4 for the two meshes.
    const size_t body = sizeof(sceneFileChunkHeader);
    // Two counts are chosen to overflow a 32-bit byte size. 0x10000 bones * 0x10000 frames * 28
    // wraps to 0, and 0x15555556 knots * 12 bytes is 4294967304, which wraps to 8. A reader that
    // checked the wrapped product would accept them, so the check has to hold before or without
    // the wrap.
    struct Case
    {
        const char *pWhy;
        uint32_t type;
        std::function<void(std::vector<uint8_t> *)> damage;
    } cases[] = {
        {"sequence: one frame more than stored", SceneFileChunk_AnimSequence,
         [=](std::vector<uint8_t> *p) { SceneFixture_PutU32(p, body + 4, 3); }},
        {"sequence: bones x frames x 28 wraps 32 bits", SceneFileChunk_AnimSequence,
         [=](std::vector<uint8_t> *p) { SceneFixture_PutU32(p, body, 0x10000); SceneFixture_PutU32(p, body + 4, 0x10000); }},
        {"sequence: no key frames", SceneFileChunk_AnimSequence,
         [=](std::vector<uint8_t> *p) { SceneFixture_PutU32(p, body, 0); }},
        {"spline: one knot more than stored", SceneFileChunk_Spline,
         [=](std::vector<uint8_t> *p) { SceneFixture_PutU32(p, body + 48, 3); }},
        {"spline: a count for 4 GB of knots", SceneFileChunk_Spline,
         [=](std::vector<uint8_t> *p) { SceneFixture_PutU32(p, body + 48, 0x15555556); }},
        {"collision mesh: one vertex more than stored", SceneFileChunk_CollisionMesh,
         [=](std::vector<uint8_t> *p) { SceneFixture_PutU32(p, body, 4); }},
        {"collision mesh: one triangle more than stored", SceneFileChunk_CollisionMesh,
         [=](std::vector<uint8_t> *p) { SceneFixture_PutU32(p, body + 4, 2); }},
        {"collision mesh: no triangles", SceneFileChunk_CollisionMesh,
         [=](std::vector<uint8_t> *p) { SceneFixture_PutU32(p, body + 4, 0); }},
        {"navigation map: one cell more than stored", SceneFileChunk_NavigationMap,
         [=](std::vector<uint8_t> *p) { SceneFixture_PutU32(p, body + 4, 3); }},
        {"chunk size short of its body", SceneFileChunk_CollisionMesh,
         [=](std::vector<uint8_t> *p) { SceneFixture_PutU32(p, 0, SceneFixture_GetU32(*p, 0) - 4); }},
        {"chunk size past the end of the file", SceneFileChunk_Spline,
         [=](std::vector<uint8_t> *p) { SceneFixture_PutU32(p, 0, SceneFixture_GetU32(*p, 0) + 4096); }},
        {"file cut inside the body", SceneFileChunk_NavigationMap,
         [=](std::vector<uint8_t> *p) { p->resize(SceneFixture_GetU32(*p, 0) - 1); }},
        {"chunk name without its NUL", SceneFileChunk_Spline,
         [=](std::vector<uint8_t> *p) { std::memset(p->data() + 4, 'a', 32); }},
    };
    for (const Case &c : cases)
    {
        for (bool bPak : {false, true})
        {
            scene.clear();
            // The damage values are tied to these amounts: 2 frames, 2 knots, 3 vertices with 1
            // triangle, and 2 cells. Change one here and "one more than stored" in the table has
            // to change too.
            switch (c.type)
            {
            case SceneFileChunk_AnimSequence: AddAnimSequence("Run", 1, 2); break;
            case SceneFileChunk_Spline: AddSpline("Route", {{1, 2, 3}, {4, 5, 6}}); break;
            case SceneFileChunk_CollisionMesh: AddCollisionMesh("Ground"); break;
            case SceneFileChunk_NavigationMap: AddNavigationMap("Walk"); break;
            }
            std::vector<uint8_t> good = scene;
            qnFileStream *pStream = OpenBytes(good, bPak);
            // Shows that the chunk is readable before the damage, so the failure expected below
            // can only come from the damage or the chunk added after it.
            ASSERT_TRUE(ReadAndDestroy(pStream, c.type)) << c.pWhy << ": the undamaged chunk reads";
            Close(pStream);

            // 64 knots of 12 bytes put 768 readable bytes behind the chunk, more than one extra
            // frame, knot, vertex, triangle or cell needs. A reader that checked only against the
            // end of the file would succeed. They are still fewer than the 4096 added in the
            // oversized chunk case.
            AddSpline("After", std::vector<qnVector>(64, qnVector{7, 7, 7}));
            std::vector<uint8_t> bad = scene;
            c.damage(&bad);
            pStream = OpenBytes(bad, bPak);
            EXPECT_FALSE(ReadAndDestroy(pStream, c.type)) << c.pWhy << (bPak ? " (pak)" : " (loose)");
            Close(pStream);
            EXPECT_EQ(NewBlocks(), 0u) << c.pWhy << ": nothing left allocated";
        }
    }
    // Collision meshes have a pool with its own count, so a failed read must also give back the
    // mesh it took.
    EXPECT_EQ(qnCollisionMeshManager_GetNumberOfFreeMeshes(), (uint32_t)qnCOLLISIONMESH_POOL_SIZE);
}

TEST_F(SceneFileManagerTest, IndicesOutsideTheirArraysFailTheObject)
{
    const size_t body = sizeof(sceneFileChunkHeader);
    // The body starts with two 4-byte counts, then the vertices, then the triangles. With 3
    // vertices of 12 bytes the first triangle is 8 + 36 = 44 bytes into the body.
    const size_t triangle = body + 8 + 3 * sizeof(qnVector);
    // The second cell, after 4 vertices and one whole cell. Its vertex indices start 4 bytes in
    // and its neighbours 16 bytes in, four bytes apiece, so + 20 is neighbour slot 1.
    const size_t cell1 = body + 8 + 4 * sizeof(qnVector) + sizeof(sceneFileNavigationCell);
    // The values sit at the edges of the valid range: an index equal to the count is the first one
    // too high, and -2 is just below the -1 that means no neighbour. 65535 would turn into -1 if
    // held as a signed 16-bit number and so slip past a check for the upper bound alone.
    struct Case
    {
        const char *pWhy;
        uint32_t type;
        size_t offset;
        uint32_t value;
    } cases[] = {
        {"triangle corner 2 is vertex 3 of 3", SceneFileChunk_CollisionMesh, triangle + 4, 3},
        {"triangle corner 0 is vertex 65535", SceneFileChunk_CollisionMesh, triangle, 0xFFFF},
        {"cell corner is vertex 4 of 4", SceneFileChunk_NavigationMap, cell1 + 4, 4},
        {"cell neighbour is cell 2 of 2", SceneFileChunk_NavigationMap, cell1 + 16, 2},
        {"cell neighbour is -2", SceneFileChunk_NavigationMap, cell1 + 20, (uint32_t)-2},
    };
    for (const Case &c : cases)
    {
        scene.clear();
        if (c.type == SceneFileChunk_CollisionMesh)
            AddCollisionMesh("Ground");
        else
            AddNavigationMap("Walk");
        std::vector<uint8_t> bad = scene;
        // Cell fields are 32 bits wide, but triangle corners are 16. A 4-byte write at corner 0
        // would also change corner 1, so only the two low bytes are copied there, which come first
        // on a little-endian machine.
        if (c.value > 0xFFFF || c.type == SceneFileChunk_NavigationMap)
            SceneFixture_PutU32(&bad, c.offset, c.value);
        else
            std::memcpy(bad.data() + c.offset, &c.value, 2);
        qnFileStream *pStream = OpenBytes(bad);
        EXPECT_FALSE(ReadAndDestroy(pStream, c.type)) << c.pWhy;
        Close(pStream);
        EXPECT_EQ(NewBlocks(), 0u) << c.pWhy;
    }
}

} // namespace
