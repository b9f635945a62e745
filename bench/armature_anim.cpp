// 200 armatures of 30 bones each, every bone tweening through a looping
// movement of three key frames with easing: CPU time per frame of the
// armatures' updates (players, tweens, bone composition, skin transforms), and
// of the same plus the visit and render of their skins. Times are per frame, in ms.
#include "talp/editor/armature/Armature.h"
#include "talp/editor/armature/ArmatureDataManager.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/platform/linux/view/GLViewImpl.h"
#include "talp/render/Renderer.h"
#include "talp/render/Texture2D.h"
#include "talp/scene/Director.h"
#include "talp/scene/SpriteFrame.h"
#include "talp/scene/SpriteFrameCache.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

using namespace talp;
using namespace talp::studio;

namespace {

// Builds one JSON armature of 30 bones, makes a crowd of 200 from it, and times that crowd in two
// ways. makeCrowd sets up the view, the texture, the sprite frame and the armature data before it
// creates any armature, as the bones find both data and picture by name. Both benchmarks step the
// same crowd, so the later one carries on from the poses where the earlier one stopped.
constexpr int kArmatures = 200;
constexpr int kBones = 30;

// Bone i hangs under bone (i - 1) / 2: a tree five levels deep.
std::string armatureJson()
{
    // One pass fills both lists, so a bone and its track share the name that ties them together.
    std::string bones, tracks;
    for (int i = 0; i < kBones; ++i) {
        std::string name = "b" + std::to_string(i);
        std::string parent = i == 0 ? "" : "b" + std::to_string((i - 1) / 2);
        // The comma goes before each entry except the first, which keeps the JSON arrays valid.
        // Bone 0 has an empty parent; bone 29 hangs under 14, then 6, 2 and 0.
        bones += std::string(i ? "," : "") + "{\"name\":\"" + name + "\",\"parent\":\"" + parent +
                 "\",\"x\":4,\"z\":" + std::to_string(i) +
                 ",\"display_data\":[{\"name\":\"part.png\",\"displayType\":0,\"skin_data\":[{\"x\":1,\"kX\":0,\"kY\":"
                 "0}]}]}";
        // Key frames sit at 0, 15 and 29 of a 30-frame movement. The first and last hold the same
        // x, kX and kY, so the loop closes without a jump in them.
        tracks += std::string(i ? "," : "") + "{\"name\":\"" + name + "\",\"frame_data\":[" +
                  "{\"fi\":0,\"x\":0,\"kX\":0,\"kY\":0,\"twE\":3}," +
                  "{\"fi\":15,\"x\":6,\"y\":3,\"kX\":0.4,\"kY\":-0.4,\"cX\":1.2,\"twE\":7}," +
                  "{\"fi\":29,\"x\":0,\"kX\":0,\"kY\":0}]}";
    }
    return "{\"armature_data\":[{\"data_kind\":\"armature\",\"version\":0.5,\"name\":\"crowd\",\"bone_data\":[" +
           bones +
           "]}],\"animation_data\":[{\"name\":\"crowd\",\"mov_data\":[{\"name\":\"walk\",\"dr\":30,\"drTW\":30,\"to\":"
           "0,"
           "\"lp\":true,\"mov_bone_data\":[" +
           tracks + "]}]}]}";
}

// The static initialiser runs once, on the first call; later calls return the same root with its
// armatures as the last update left them.
Node* makeCrowd()
{
    static Node* root = [] {
        Director* director = Director::getInstance();
        GLViewImpl::setSurfaceMode(SurfaceView::Mode::Headless);
        director->setOpenGLView(GLViewImpl::createWithRect("bench", Rect(0, 0, 64, 64)));
        director->setProjection(Director::Projection::_2D);
        std::vector<unsigned char> pixels(16 * 16 * 4, 200);
        auto* texture = new Texture2D();
        texture->initWithData(pixels.data(), pixels.size(), PixelFormat::RGBA8888, 16, 16, Size(16, 16));
        // The name must equal the one in each bone's display_data.
        SpriteFrameCache::getInstance()->addSpriteFrame(SpriteFrame::createWithTexture(texture, Rect(0, 0, 8, 8)),
                                                        "part.png");
        // The process id in the name keeps two runs at the same time from sharing a file.
        std::string path = "/tmp/bench_armature_" + std::to_string(getpid()) + ".json";
        FILE* f = std::fopen(path.c_str(), "wb");
        std::string json = armatureJson();
        std::fwrite(json.data(), 1, json.size(), f);
        // Closing flushes the buffered text, so the loader sees the whole file.
        std::fclose(f);
        ArmatureDataManager::getInstance()->addArmatureFileInfo(path);
        std::remove(path.c_str());

        Node* node = Node::create();
        // This reference keeps the root alive through the pool's clear below.
        node->retain();
        for (int i = 0; i < kArmatures; ++i) {
            Armature* armature = Armature::create("crowd");
            // Rows of 20, so armature 199 stands at (57, 54), still within the 64 x 64 view.
            armature->setPosition(float(i % 20) * 3, float(i / 20) * 6);
            armature->getAnimation()->play("walk");
            // Spread the crowd over the movement.
            armature->getAnimation()->gotoAndPlay(i % 30);
            node->addChild(armature);
        }
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
        return node;
    }();
    return root;
}

void BM_ArmatureUpdate(benchmark::State& state)
{
    Node* crowd = makeCrowd();
    for (auto _ : state) {
        // The cast holds because makeCrowd adds nothing but armatures to the root.
        for (Node* child : crowd->getChildren())
            static_cast<Armature*>(child)->update(1.0f / 60.0f);
    }
    state.counters["bones"] = kArmatures * kBones;
}
BENCHMARK(BM_ArmatureUpdate)->Unit(benchmark::kMillisecond);

void BM_ArmatureUpdateAndDraw(benchmark::State& state)
{
    Node* crowd = makeCrowd();
    Renderer* renderer = Director::getInstance()->getRenderer();
    for (auto _ : state) {
        for (Node* child : crowd->getChildren())
            static_cast<Armature*>(child)->update(1.0f / 60.0f);
        // The dirty flag is passed from the top so that transforms count as changed for the whole
        // tree in each frame.
        crowd->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        renderer->render();
    }
}
BENCHMARK(BM_ArmatureUpdateAndDraw)->Unit(benchmark::kMillisecond);

} // namespace
