// Shared helpers of the scene tests: a node that records its draws, and a fixture
// that empties the autorelease pool after every test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "talp/foundation/ReleasePool.h"
#include "talp/scene/Node.h"

namespace talp {

class DrawRecorder : public Node
{
public:
    static DrawRecorder* create(std::vector<std::string>* log, const std::string& name)
    {
        auto* n = new DrawRecorder(log);
        n->setName(name);
        n->autorelease();
        return n;
    }

    void draw(Renderer* /*renderer*/, const Mat4& transform, uint32_t flags) override
    {
        _log->push_back(getName());
        lastTransform = transform;
        lastFlags = flags;
        draws++;
    }

    Mat4 lastTransform;
    uint32_t lastFlags = 0;
    int draws = 0;

private:
    explicit DrawRecorder(std::vector<std::string>* log) : _log(log) {}
    std::vector<std::string>* _log;
};

class PoolFixture : public ::testing::Test
{
protected:
    void TearDown() override { ReleasePoolStack::getInstance()->getCurrentPool()->clear(); }
};

inline Node* namedNode(const std::string& name)
{
    Node* n = Node::create();
    n->setName(name);
    return n;
}

} // namespace talp
