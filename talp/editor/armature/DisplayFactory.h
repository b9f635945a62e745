// Turns display data into display nodes and updates the shown node of a bone
// each frame from the bone's transform.
#pragma once

#include <string>

namespace talp {
class Node;
namespace studio {

// Forward declarations are enough, as these types are used by pointer only.
class Bone;
class DecorativeDisplay;
class DisplayData;
class Skin;

class DisplayFactory
{
public:
    static void addDisplay(Bone* bone, DecorativeDisplay* decoDisplay, DisplayData* displayData);
    static void createDisplay(Bone* bone, DecorativeDisplay* decoDisplay);
    // Skins and collider detectors are refreshed only when dirty is true, while particles and
    // child armatures advance by dt on each call.
    static void updateDisplay(Bone* bone, float dt, bool dirty);

    static void addSpriteDisplay(Bone* bone, DecorativeDisplay* decoDisplay, DisplayData* displayData);
    static void createSpriteDisplay(Bone* bone, DecorativeDisplay* decoDisplay);
    // DisplayManager also calls this for a skin it is handed ready-made. The texture's data must
    // already be known to ArmatureDataManager, or neither anchor nor detector is set.
    static void initSpriteDisplay(Bone* bone, DecorativeDisplay* decoDisplay, const std::string& displayName,
                                  Skin* skin);
    static void addArmatureDisplay(Bone* bone, DecorativeDisplay* decoDisplay, DisplayData* displayData);
    static void createArmatureDisplay(Bone* bone, DecorativeDisplay* decoDisplay);
    static void addParticleDisplay(Bone* bone, DecorativeDisplay* decoDisplay, DisplayData* displayData);
    static void createParticleDisplay(Bone* bone, DecorativeDisplay* decoDisplay);
    static void updateParticleDisplay(Bone* bone, Node* display, float dt);
};

} // namespace studio
} // namespace talp
