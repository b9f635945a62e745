// Contact events: the collide and notify rules, listeners deciding whether a
// pair collides, the per-pair solve access and the listener variants.
#include "PhysicsTestSupport.h"

#include <chipmunk/chipmunk.h>

#include <string>

namespace talp {
namespace test {
namespace {

// Drops a ball on a ground edge, registers listeners that count or refuse events, steps the world
// and then reads the ball's final height. Above 0 the pair collided; far below 0 the ball went
// through. Listeners must be registered before the steps whose events they should hear. The
// pointers name the bodies of the latest dropBall, so a test that rebuilds its world calls
// dropBall again before using them.
class PhysicsContacts : public PhysicsFixture
{
protected:
    // A ball dropped onto a ground edge, both raising contact events.
    void dropBall(float height = 30)
    {
        ground = PhysicsBody::createEdgeSegment(Vec2(-200, 0), Vec2(200, 0));
        ball = PhysicsBody::createCircle(5);
        // Both bodies need contact test bits that meet the other's category: the mask table below
        // shows that one side with none silences the pair.
        ground->setContactTestBitmask(1);
        ball->setContactTestBitmask(1);
        place(ground, Vec2::ZERO);
        ballNode = place(ball, Vec2(0, height));
    }

    // Plain pointers that hold no reference; a test that takes the ball out and still needs it
    // retains it first.
    PhysicsBody* ground = nullptr;
    PhysicsBody* ball = nullptr;
    Node* ballNode = nullptr;
};

// A refusal at begin lasts for the whole overlap: the pair is not asked again and not solved, yet
// its end is still reported.
TEST_F(PhysicsContacts, BeginReturningFalseLetsBodiesPass)
{
    dropBall();
    auto* listener = EventListenerPhysicsContact::create();
    int begins = 0, presolves = 0, separates = 0;
    listener->beginHandler = [&](PhysicsContact& contact) {
        ++begins;
        EXPECT_EQ(contact.getEventCode(), PhysicsContact::EventCode::BEGIN);
        EXPECT_EQ(contact.getWorld(), world);
        return false;
    };
    // The comma operator counts the call and then returns true, so the handler accepts the
    // contact.
    listener->preSolveHandler = [&](PhysicsContact&, PhysicsContactPreSolve&) { return ++presolves, true; };
    listener->separateHandler = [&](PhysicsContact&) { ++separates; };
    listen(listener);
    steps(120);
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(presolves, 0);
    EXPECT_EQ(separates, 1);
    // The radius is 5, so at -20 the ball's top is at -15, well clear of the edge: it cannot be
    // resting there.
    EXPECT_LT(ballNode->getPositionY(), -20.0f);
}

// Wildcards turned on through the library replace the space's default handler; the world's
// contact events must come as they would without them, and the bodies collide alike.
TEST_F(PhysicsContacts, WildcardsTurnedOnInTheLibraryKeepTheEventsComing)
{
    // What one run saw; the two runs are compared field by field.
    struct Run
    {
        int begins = 0, presolves = 0, separates = 0;
        float height = 0;
    };
    auto run = [&](bool wildcards) {
        // The framework sets a fixture up once per test, so each run rebuilds the world by hand to
        // start from the same state.
        TearDown();
        SetUp();
        dropBall();
        Run r;
        auto* listener = EventListenerPhysicsContact::create();
        listener->beginHandler = [&](PhysicsContact&) { return ++r.begins, true; };
        listener->preSolveHandler = [&](PhysicsContact&, PhysicsContactPreSolve&) { return ++r.presolves, true; };
        listener->separateHandler = [&](PhysicsContact&) { ++r.separates; };
        listen(listener);
        steps(1);
        // Called directly on the library's space, between steps, so the world has no part in it.
        // Type 0 is the library's default collision type. Both runs take 1 + 90 steps, which keeps
        // them comparable.
        if (wildcards) cpSpaceAddWildcardHandler(world->getLibrarySpace(), 0);
        steps(90);
        r.height = ballNode->getPositionY();
        return r;
    };
    const Run plain = run(false);
    const Run wild = run(true);
    // The plain run must itself show contacts and a ball held up; otherwise the equalities below
    // could pass on two empty runs.
    EXPECT_GE(plain.begins, 1);
    EXPECT_GT(plain.presolves, 1);
    EXPECT_GT(plain.height, 0.0f);
    EXPECT_EQ(wild.begins, plain.begins);
    EXPECT_EQ(wild.presolves, plain.presolves);
    EXPECT_EQ(wild.separates, plain.separates);
    // Exact equality on purpose: both runs do the same arithmetic, so even a small difference
    // means that the pair was solved differently.
    EXPECT_EQ(wild.height, plain.height);
}

// Unlike a refusal at begin, a refusal at pre-solve covers the current step only, so the handler
// has to refuse in each step of the overlap for the ball to pass.
TEST_F(PhysicsContacts, PreSolveReturningFalseSkipsTheCollision)
{
    dropBall();
    auto* listener = EventListenerPhysicsContact::create();
    int begins = 0, presolves = 0, postsolves = 0;
    listener->beginHandler = [&](PhysicsContact&) { return ++begins, true; };
    listener->preSolveHandler = [&](PhysicsContact& contact, PhysicsContactPreSolve&) {
        ++presolves;
        EXPECT_EQ(contact.getEventCode(), PhysicsContact::EventCode::PRESOLVE);
        return false;
    };
    listener->postSolveHandler = [&](PhysicsContact&, const PhysicsContactPostSolve&) { ++postsolves; };
    listen(listener);
    steps(120);
    EXPECT_EQ(begins, 1);
    EXPECT_GT(presolves, 0);
    // Post-solve follows a solved contact, and here no step solved one.
    EXPECT_EQ(postsolves, 0);
    EXPECT_LT(ballNode->getPositionY(), -20.0f);
}

TEST_F(PhysicsContacts, TheLastListenerDecides)
{
    dropBall();
    auto* refusing = EventListenerPhysicsContact::create();
    refusing->beginHandler = [](PhysicsContact&) { return false; };
    // Has no begin handler, yet its turn in the dispatch still sets the result to true and so
    // overwrites the refusal before it.
    auto* silent = EventListenerPhysicsContact::create();
    silent->separateHandler = [](PhysicsContact&) {};
    // One handler of any kind is enough for a listener to be valid.
    EXPECT_TRUE(silent->checkAvailable());
    // The order of these two calls is the point of the test: the refusing listener has to come
    // first.
    listen(refusing);
    listen(silent);
    steps(120);
    EXPECT_GT(ballNode->getPositionY(), 0.0f); // collided: the second listener wrote true
}

TEST_F(PhysicsContacts, ContactDataAndSolveAccess)
{
    // With a radius of 5 the gap is only 1, so contact comes well within the 20 steps.
    dropBall(6);
    auto* listener = EventListenerPhysicsContact::create();
    int presolves = 0;
    // Compared with null only and never read through, so it does not matter how long the data
    // lives.
    const PhysicsContactData* seenInPost = nullptr;
    bool postHadData = false;
    listener->beginHandler = [&](PhysicsContact& contact) {
        const PhysicsContactData* data = contact.getContactData();
        EXPECT_NE(data, nullptr);
        // EXPECT does not stop the handler, and ASSERT cannot be used in a function that returns a
        // value, so null is guarded by hand.
        if (data) {
            EXPECT_EQ(data->count, 1);
            // A circle meets a segment at one point; the unused second slot must read as zero.
            EXPECT_EQ(data->points[1], Vec2::ZERO);
            // The sign depends on which shape comes first in the pair, so only the size is
            // checked.
            EXPECT_NEAR(std::fabs(data->normal.y), 1.0f, 1e-3);
        }
        return true;
    };
    listener->preSolveHandler = [&](PhysicsContact& contact, PhysicsContactPreSolve& solve) {
        ++presolves;
        // Holds for each pre-solve call, the first one included.
        EXPECT_NE(contact.getPreContactData(), nullptr);
        solve.setSurfaceVelocity(Vec2(5, 0));
        EXPECT_NEAR(solve.getSurfaceVelocity().x, 5, 1e-6);
        solve.setFriction(0.25f);
        EXPECT_FLOAT_EQ(solve.getFriction(), 0.25f);
        solve.setRestitution(0);
        return true;
    };
    listener->postSolveHandler = [&](PhysicsContact& contact, const PhysicsContactPostSolve& solve) {
        seenInPost = contact.getContactData();
        postHadData = seenInPost != nullptr;
        // The value set in pre-solve is the one the solver used, and it is still readable
        // afterwards.
        EXPECT_FLOAT_EQ(solve.getFriction(), 0.25f);
    };
    listen(listener);
    steps(20);
    EXPECT_GT(presolves, 0);
    EXPECT_TRUE(postHadData);
}

// Runs each row in a fresh world with a handler that accepts, so masks and groups alone decide the
// outcome.
TEST_F(PhysicsContacts, MasksDecideCollisionAndNotification)
{
    struct Case
    {
        const char* name;
        int ballCategory, ballCollision, ballContact;
        int ballGroup, groundGroup;
        bool collides, notified;
    };
    // The ground has category 1 and contact bits -1. In the third row the ball's collision mask 2
    // & 1 is 0, so it falls through, while its contact bits 1 & 1 and the ground's -1 & 2 both
    // match, so the event comes. In the fourth, group 3 on both sides makes the same masks
    // collide. In the last, the shared group -2 stops both, although all masks match.
    const Case cases[] = {
        {"defaults with contact test", -1, -1, 1, 0, 0, true, true},
        {"no contact test bits", -1, -1, 0, 0, 0, true, false},
        {"collision mask excludes, contact masks match", 2, 2, 1, 0, 0, false, true},
        {"same positive group overrides masks", 2, 2, -1, 3, 3, true, true},
        {"same negative group never meets", -1, -1, 1, -2, -2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        dropBall();
        // These replace the bits that dropBall set, so they must come after it and before the
        // first step.
        ball->setCategoryBitmask(c.ballCategory);
        ball->setCollisionBitmask(c.ballCollision);
        ball->setContactTestBitmask(c.ballContact);
        ground->setCategoryBitmask(1);
        ground->setContactTestBitmask(-1);
        // A 0 in the table leaves the body in its default group.
        if (c.ballGroup) ball->setGroup(c.ballGroup);
        if (c.groundGroup) ground->setGroup(c.groundGroup);
        auto* listener = EventListenerPhysicsContact::create();
        int begins = 0;
        listener->beginHandler = [&](PhysicsContact&) { return ++begins, true; };
        listen(listener);
        steps(120);
        EXPECT_EQ(ballNode->getPositionY() > 0, c.collides);
        EXPECT_EQ(begins > 0, c.notified);
    }
}

// A pair that touches before any contact listener exists still reaches one added later,
// as long as its masks ask for notification; a pair whose masks do not never does.
TEST_F(PhysicsContacts, ListenersAddedWhileAPairTouchesHearItsLaterEvents)
{
    for (const bool notified : {true, false}) {
        SCOPED_TRACE(notified ? "contact test bits match" : "no contact test bits");
        TearDown();
        SetUp();
        dropBall(8);
        if (!notified) ball->setContactTestBitmask(0);
        steps(30);
        // Below its start and above the edge, the ball has fallen and landed, so the pair already
        // touches before the listener exists.
        ASSERT_LT(ballNode->getPositionY(), 8.0f);
        ASSERT_GT(ballNode->getPositionY(), 0.0f);

        auto* listener = EventListenerPhysicsContact::create();
        int solves = 0, separations = 0;
        listener->preSolveHandler = [&](PhysicsContact&, PhysicsContactPreSolve&) { return ++solves, true; };
        listener->separateHandler = [&](PhysicsContact&) { ++separations; };
        listen(listener);
        steps(5);
        EXPECT_EQ(solves > 0, notified);
        // Kicks the ball upwards to end the contact.
        ball->setVelocity(Vec2(0, 600));
        steps(20);
        EXPECT_EQ(separations, notified ? 1 : 0);
        // The ball left the ground in both rounds, so a count of 0 separations means the event was
        // withheld, not that the contact lasted.
        EXPECT_GT(ballNode->getPositionY(), 20.0f);
    }
}

TEST_F(PhysicsContacts, FilteredListeners)
{
    dropBall();
    // Only the ball joins the group, so the group listener has to match when just one of the two
    // shapes is in it.
    ball->setGroup(3);
    auto* other = PhysicsBody::createCircle(5);
    // Far from the falling ball, so this body takes part in no contact.
    place(other, Vec2(500, 500));

    int groupHits = 0, otherGroupHits = 0, bodyHits = 0, shapeHits = 0, wrongBodyHits = 0;
    auto* group = EventListenerPhysicsContactWithGroup::create(3);
    group->beginHandler = [&](PhysicsContact&) { return ++groupHits, true; };
    auto* otherGroup = EventListenerPhysicsContactWithGroup::create(4);
    otherGroup->beginHandler = [&](PhysicsContact&) { return ++otherGroupHits, false; };
    auto* bodies = EventListenerPhysicsContactWithBodies::create(ground, ball);
    bodies->beginHandler = [&](PhysicsContact&) { return ++bodyHits, true; };
    // Ball first here, ground first in the bodies listener above: either order must match.
    auto* shapes = EventListenerPhysicsContactWithShapes::create(ball->getFirstShape(), ground->getFirstShape());
    shapes->beginHandler = [&](PhysicsContact&) { return ++shapeHits, true; };
    auto* wrong = EventListenerPhysicsContactWithBodies::create(other, ball);
    wrong->beginHandler = [&](PhysicsContact&) { return ++wrongBodyHits, false; };
    // The list type is spelled out because the listener classes differ. The two that would refuse
    // are mixed among those that accept.
    for (EventListener* l : std::initializer_list<EventListener*>{otherGroup, group, bodies, wrong, shapes})
        listen(l);
    steps(60);
    EXPECT_EQ(groupHits, 1);
    EXPECT_EQ(otherGroupHits, 0);
    EXPECT_EQ(bodyHits, 1);
    EXPECT_EQ(shapeHits, 1);
    EXPECT_EQ(wrongBodyHits, 0);
    EXPECT_GT(ballNode->getPositionY(), 0.0f); // the non-matching listener's refusal does not count

    auto* copy = bodies->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->checkAvailable());
    // The clone keeps the two bodies, and matches them in the reverse of the order given at
    // creation.
    EXPECT_TRUE(copy->hitTest(ball->getFirstShape(), ground->getFirstShape()));
    // One matching body is not enough.
    EXPECT_FALSE(copy->hitTest(other->getFirstShape(), ground->getFirstShape()));
    EXPECT_FALSE(EventListenerPhysicsContact::create()->checkAvailable());
}

// Taking the ball's node out inside begin must leave the ball in no world and no space, with the
// begun contact still ended exactly once.
TEST_F(PhysicsContacts, ListenersMayRemoveBodiesWhileTheSpaceSteps)
{
    dropBall();
    auto* listener = EventListenerPhysicsContact::create();
    int separates = 0;
    listener->beginHandler = [&](PhysicsContact&) {
        ballNode->removeFromParent();
        return true;
    };
    listener->separateHandler = [&](PhysicsContact&) { ++separates; };
    listen(listener);
    steps(60);
    EXPECT_EQ(ball->getWorld(), nullptr);
    EXPECT_FALSE(inSpace(world, ball));
    EXPECT_EQ(separates, 1);
}

// A contact that ends because a shape or body is taken out between steps is told at the start
// of the next update, not from inside the taking out: its handler may add and remove shapes and
// bodies, hand the body to another node, while the engine is still walking them.
TEST_F(PhysicsContacts, ASeparationBetweenStepsIsToldAtTheNextUpdate)
{
    const char* const ways[] = {"all shapes", "one shape", "the body", "the node", "the component"};
    // Copied into a std::string so that the comparisons below compare text and not pointers.
    for (const std::string way : ways) {
        SCOPED_TRACE(way);
        TearDown();
        SetUp();
        dropBall(6);
        // A smaller circle at the same centre: the radius 5 shape carries the ball, so removing
        // that first shape ends its contact while the body still has a shape left.
        ball->addShape(PhysicsShapeCircle::create(4));
        steps(30); // resting on the ground
        // The removals below can drop the last other reference, and both objects are used until
        // the end of the round.
        ball->retain();
        ballNode->retain();
        Node* other = Node::create();
        scene->addChild(other);
        int separations = 0;
        auto* listener = EventListenerPhysicsContact::create();
        listener->separateHandler = [&](PhysicsContact& contact) {
            ++separations;
            EXPECT_NE(contact.getShapeA(), nullptr);
            // Changes the body's shapes and its node from inside the handler, which is what the
            // delayed telling has to allow.
            ball->addShape(PhysicsShapeBox::create(Size(3, 3)));
            ball->removeAllShapes();
            other->addComponent(ball);
            ballNode->removeFromParent();
        };
        listen(listener);
        if (way == "all shapes") ball->removeAllShapes();
        if (way == "one shape") ball->removeShape(ball->getFirstShape());
        if (way == "the body") world->removeBody(ball);
        if (way == "the node") ballNode->removeFromParent();
        if (way == "the component") ballNode->removeComponent(ball);
        // The removal itself must not call the handler; the next step does.
        EXPECT_EQ(separations, 0);
        steps(1);
        // At least one, since the handler removes shapes again and may run more than once.
        EXPECT_GE(separations, 1);
        EXPECT_EQ(other->getPhysicsBody(), ball);
        EXPECT_EQ(ball->getNode(), other);
        // Further steps would trip over anything left behind by the changes made in the handler.
        steps(5);
        ball->release();
        ballNode->release();
    }
}

TEST_F(PhysicsContacts, RemovedAndAddedAgainWithinOneStepStaysInTheSpace)
{
    dropBall();
    auto* listener = EventListenerPhysicsContact::create();
    int begins = 0;
    listener->beginHandler = [&](PhysicsContact& contact) {
        ++begins;
        // Both calls come while the space is stepping; the later one must win, leaving the ball in
        // the space.
        world->removeBody(ball);
        world->addBody(ball);
        contact.stopPropagation(); // holds for this dispatch only
        return true;
    };
    int presolves = 0;
    auto* second = EventListenerPhysicsContact::create();
    // Has no begin handler: its pre-solve calls show that stopping the begin event did not stop
    // later ones.
    second->preSolveHandler = [&](PhysicsContact&, PhysicsContactPreSolve&) { return ++presolves, true; };
    listen(listener);
    listen(second);
    steps(60);
    EXPECT_GE(begins, 1);
    EXPECT_GT(presolves, 0);
    EXPECT_EQ(ball->getWorld(), world);
    EXPECT_TRUE(inSpace(world, ball));
    EXPECT_GT(ballNode->getPositionY(), 0.0f);
}

// A contact listener (script code in a game) or a query's callback that lets the scene owning
// the world go, in the middle of a step or a query: the world holds its scene until it is done.
TEST_F(PhysicsContacts, AListenerOrQueryMayLetTheWorldsSceneGo)
{
    for (const bool query : {false, true}) {
        // The first round lets the fixture's scene go, so the second builds its own and retains
        // it, as letGo releases one reference.
        if (!scene) {
            scene = createSceneWithPhysics();
            scene->retain();
            world = scene->getPhysicsWorld();
        }
        dropBall();
        // Nothing else holds the scene now.
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
        int calls = 0;
        auto letGo = [&] {
            ++calls;
            // The callback can run again after the scene is gone, so the release happens once. The
            // null pointer also tells the loop below to stop.
            if (scene) scene->release();
            scene = nullptr;
        };
        if (query) {
            // The ray runs down x = 0 through ball and ground. Returning true asks for further
            // hits after the scene was let go, so the query has to finish on a world it keeps
            // alive itself.
            world->rayCast(
                [&](PhysicsWorld&, const PhysicsRayCastInfo&, void*) {
                    letGo();
                    return true;
                },
                Vec2(0, 100), Vec2(0, -100), nullptr);
        } else {
            auto* listener = EventListenerPhysicsContact::create();
            listener->beginHandler = [&](PhysicsContact&) {
                letGo();
                return true;
            };
            listen(listener);
            // Checks the scene before each update, because the world is gone once the step that
            // released it returns.
            for (int i = 0; i < 120 && scene; ++i)
                world->update(1.0f / 60.0f, false);
        }
        EXPECT_GE(calls, 1) << (query ? "ray cast" : "contact begin");
        EXPECT_EQ(scene, nullptr);
        // The handlers refer to locals of this round, so the listeners must be gone before the
        // next one starts.
        for (EventListener* listener : listeners)
            dispatcher()->removeEventListener(listener);
        listeners.clear();
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }
}

} // namespace
} // namespace test
} // namespace talp
