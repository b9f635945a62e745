/*
 * Creates quad particle systems and copies document properties onto them. Each apply method
 * compares the property name with the ones it handles, calls the matching setter, and hands other
 * names to the NodeLoader method of the same kind. Numeric value and variance pairs go through a
 * lookup table, while colour pairs are matched by hand. No state is kept between calls, so what
 * has been applied so far lives in the node alone.
 */
#include "talp/builder/ParticleSystemQuadLoader.h"

#include "talp/effects/ParticleSystemQuad.h"

using namespace talp;

namespace builder {

namespace {

// The cast is unchecked: it relies on the node being the one made by makeNode, so the apply
// methods must not be given a node of another class.
ParticleSystemQuad* system(Node* node)
{
    return static_cast<ParticleSystemQuad*>(node);
}

using Setter = void (ParticleSystem::*)(float);

// Ties one property name to the two setters that share it, as pointers to ParticleSystem members,
// so that a single loop can serve the whole table.
struct VarianceSetters
{
    const char* name;
    Setter value;
    Setter variance;
};

// For example, a life property with the values 2.0 and 0.5 ends in setLife(2.0) and
// setLifeVar(0.5). A further pair of float setters needs just a new row here, with the value
// setter before the variance setter.
const VarianceSetters kVariances[] = {
    {"life", &ParticleSystem::setLife, &ParticleSystem::setLifeVar},
    {"startSize", &ParticleSystem::setStartSize, &ParticleSystem::setStartSizeVar},
    {"endSize", &ParticleSystem::setEndSize, &ParticleSystem::setEndSizeVar},
    {"startSpin", &ParticleSystem::setStartSpin, &ParticleSystem::setStartSpinVar},
    {"endSpin", &ParticleSystem::setEndSpin, &ParticleSystem::setEndSpinVar},
    {"angle", &ParticleSystem::setAngle, &ParticleSystem::setAngleVar},
    {"speed", &ParticleSystem::setSpeed, &ParticleSystem::setSpeedVar},
    {"tangentialAccel", &ParticleSystem::setTangentialAccel, &ParticleSystem::setTangentialAccelVar},
    {"radialAccel", &ParticleSystem::setRadialAccel, &ParticleSystem::setRadialAccelVar},
    {"startRadius", &ParticleSystem::setStartRadius, &ParticleSystem::setStartRadiusVar},
    {"endRadius", &ParticleSystem::setEndRadius, &ParticleSystem::setEndRadiusVar},
    {"rotatePerSecond", &ParticleSystem::setRotatePerSecond, &ParticleSystem::setRotatePerSecondVar},
};

} // namespace

Node* ParticleSystemQuadLoader::makeNode(Node*, TPBReader*)
{
    return ParticleSystemQuad::create();
}

// The integer is cast to the mode without a range check, so documents must store numbers that
// match the enumerators of ParticleSystem::Mode.
void ParticleSystemQuadLoader::applyLabeledIntegerProperty(Node* node, Node* parent, const char* name, int value,
                                                           TPBReader* reader)
{
    if (propertyIs(name, "emitterMode"))
        system(node)->setEmitterMode(ParticleSystem::Mode(value));
    else
        NodeLoader::applyLabeledIntegerProperty(node, parent, name, value, reader);
}

// posVar is a spread without a base value here, so it arrives as a plain point and not through the
// variance table.
void ParticleSystemQuadLoader::applyPointProperty(Node* node, Node* parent, const char* name, const Vec2& point,
                                                  TPBReader* reader)
{
    if (propertyIs(name, "posVar"))
        system(node)->setPosVar(point);
    else if (propertyIs(name, "gravity"))
        system(node)->setGravity(point);
    else
        NodeLoader::applyPointProperty(node, parent, name, point, reader);
}

void ParticleSystemQuadLoader::applyFloatProperty(Node* node, Node* parent, const char* name, float value,
                                                  TPBReader* reader)
{
    if (propertyIs(name, "emissionRate"))
        system(node)->setEmissionRate(value);
    else if (propertyIs(name, "duration"))
        system(node)->setDuration(value);
    else
        NodeLoader::applyFloatProperty(node, parent, name, value, reader);
}

void ParticleSystemQuadLoader::applyIntegerProperty(Node* node, Node* parent, const char* name, int value,
                                                    TPBReader* reader)
{
    if (propertyIs(name, "totalParticles"))
        system(node)->setTotalParticles(value);
    else
        NodeLoader::applyIntegerProperty(node, parent, name, value, reader);
}

void ParticleSystemQuadLoader::applyFloatVarianceProperty(Node* node, Node* parent, const char* name,
                                                          const float* values, TPBReader* reader)
{
    // A linear search by name; values must hold at least two floats, the base value first and its
    // variance second.
    for (const VarianceSetters& setters : kVariances)
        if (propertyIs(name, setters.name)) {
            (system(node)->*setters.value)(values[0]);
            (system(node)->*setters.variance)(values[1]);
            // Ends the call once a row has matched, so a handled property does not also reach the
            // base loader below.
            return;
        }
    NodeLoader::applyFloatVarianceProperty(node, parent, name, values, reader);
}

void ParticleSystemQuadLoader::applyColourVarianceProperty(Node* node, Node* parent, const char* name,
                                                           const Color4F* colours, TPBReader* reader)
{
    if (propertyIs(name, "startColor")) {
        // Same layout as the float pairs: colours[0] is the base colour and colours[1] its
        // variance, so both elements must exist.
        system(node)->setStartColor(colours[0]);
        system(node)->setStartColorVar(colours[1]);
    } else if (propertyIs(name, "endColor")) {
        system(node)->setEndColor(colours[0]);
        system(node)->setEndColorVar(colours[1]);
    } else {
        NodeLoader::applyColourVarianceProperty(node, parent, name, colours, reader);
    }
}

void ParticleSystemQuadLoader::applyBlendFunctionProperty(Node* node, Node* parent, const char* name,
                                                          const BlendFunc& blend, TPBReader* reader)
{
    if (propertyIs(name, "blendFunc"))
        system(node)->setBlendFunc(blend);
    else
        NodeLoader::applyBlendFunctionProperty(node, parent, name, blend, reader);
}

void ParticleSystemQuadLoader::applyTextureProperty(Node* node, Node* parent, const char* name, Texture2D* texture,
                                                    TPBReader* reader)
{
    if (propertyIs(name, "texture")) {
        system(node)->setTexture(texture);
        // Additive blending is switched on after the texture is set, and just for a real one. A
        // null texture still reaches setTexture but leaves this switch untouched.
        if (texture) system(node)->setBlendAdditive(true);
    } else {
        NodeLoader::applyTextureProperty(node, parent, name, texture, reader);
    }
}

} // namespace builder
