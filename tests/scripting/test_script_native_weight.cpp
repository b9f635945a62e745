// What the bridge weighs of a script object's native memory: the runtime's own kinds by their
// storage, a binding library's kind through the weigher it adds, and nothing for the rest; the
// weigher found for a class is kept, and emptied when another is added.
#include "talp/foundation/Ref.h"
#include "talp/platform/Image.h"
#include "talp/scripting/lua-bindings/manual/ScriptNativeWeight.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class Plain : public talp::Ref
{
};

// A kind only a binding library knows, holding `held` bytes.
class Buffers : public talp::Ref
{
public:
    explicit Buffers(size_t bytes) : held(bytes) {}
    size_t held;
};

bool weighBuffers(talp::Ref* object, size_t* bytes)
{
    auto* buffers = dynamic_cast<Buffers*>(object);
    if (buffers) *bytes = buffers->held;
    return buffers != nullptr;
}

TEST(ScriptNativeWeightTest, EachKindIsWeighedByWhatItHolds)
{
    auto* image = new talp::Image();
    const std::vector<unsigned char> pixels(16 * 8 * 4, 0x7f);
    ASSERT_TRUE(image->initWithRawPixels(pixels.data(), ssize_t(pixels.size()), 16, 8, 8));
    auto* plain = new Plain();
    auto* small = new Buffers(4096);
    auto* big = new Buffers(1 << 20);

    // Seen before its weigher is added: the class's empty answer must not stay.
    EXPECT_EQ(talp::scriptNativeBytes(small), 0u);
    ASSERT_TRUE(talp::addScriptNativeWeigher(&weighBuffers));

    struct Case
    {
        const char* name;
        talp::Ref* object;
        size_t bytes;
    } const cases[] = {
        {"an image, by its pixels", image, 16 * 8 * 4},
        {"an object of no weighed kind", plain, 0},
        {"a library's kind", small, 4096},
        // The same class again, from the kept weigher: each object by its own bytes.
        {"another object of that kind", big, size_t(1) << 20},
        {"no object", nullptr, 0},
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(talp::scriptNativeBytes(c.object), c.bytes);
        }
    }
    EXPECT_FALSE(talp::addScriptNativeWeigher(nullptr));
    // A new state installs its modules again: the weigher stays one, and room stays for others.
    for (size_t i = 0; i < 2 * talp::kMostScriptNativeWeighers; ++i)
        EXPECT_TRUE(talp::addScriptNativeWeigher(&weighBuffers));
    EXPECT_EQ(talp::scriptNativeBytes(small), 4096u);
    for (talp::Ref* object : std::vector<talp::Ref*>{image, plain, small, big})
        object->release();
}

} // namespace
