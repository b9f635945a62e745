/*
 * Animates a picture cut into separate tiles by rewriting the corners of the tiles as time runs
 * from 0 to 1. The updates share one pattern: take a tile's rest corners, displace or shrink them,
 * and store the result, so offsets do not pile up from frame to frame. ShuffleTiles and
 * TurnOffTiles also need startWithTarget first, since it builds the random tile order their
 * updates follow. Tiles in that order are numbered column by column, so a number divided by the
 * row count gives the column and the remainder gives the row. Random effects draw from the one
 * std::rand generator, which seeding here resets for the whole program.
 */
#include "talp/actions/ActionTiledGrid.h"

#include <cmath>
#include <cstdlib>
#include <new>
#include <utility>

#include "talp/actions/ActionSupport.h"
#include "talp/foundation/MathBase.h"
#include "talp/scene/Director.h"
#include "talp/scene/TiledGrid3D.h"

namespace talp {

namespace {

// Passing this value as the seed leaves the shared generator as it is, so the shuffle carries on
// from earlier draws; it can therefore not serve as an ordinary seed.
constexpr unsigned int kKeepSeed = 0xFFFFFFFFu;

// Calls fn(column, row) for every tile, columns outside.
template <typename Fn> void forEachTile(const Size& gridSize, Fn fn)
{
    // Fractions of a tile are dropped, and a zero or negative count makes the loops below do
    // nothing. The column-outside order matters to callers that pair tiles with a running index.
    const int columns = static_cast<int>(gridSize.width);
    const int rows = static_cast<int>(gridSize.height);
    for (int i = 0; i < columns; ++i)
        for (int j = 0; j < rows; ++j)
            fn(i, j);
}

// Adds separate random whole offsets to the corners, so a tile is distorted rather than moved as
// one piece. With a range of 5 an offset lies between -5 and 4.
void shakeTile(TileQuad& coords, int range, bool shakeZ)
{
    using detail::randomShake;
    // The corner order, and doing x for the four corners before y, fix which random draw goes
    // where. Changing either gives a different picture for the same generator state.
    Vec3* corners[4] = {&coords.bl, &coords.br, &coords.tl, &coords.tr};
    for (Vec3* c : corners)
        c->x += randomShake(range);
    for (Vec3* c : corners)
        c->y += randomShake(range);
    if (shakeZ) {
        for (Vec3* c : corners)
            c->z += randomShake(range);
    }
}

// Moves all four corners of a tile by the same amount.
void moveTile(TileQuad& coords, const Vec3& by)
{
    for (Vec3* c : {&coords.bl, &coords.br, &coords.tl, &coords.tr})
        *c += by;
}

// Seeds the shared generator (unless told not to) and shuffles 0 … count-1.
std::vector<unsigned int> shuffledOrder(unsigned int seed, unsigned int count)
{
    // The same seed and count give the same order on a given C library, so a seeded effect can be
    // repeated.
    if (seed != kKeepSeed) std::srand(seed);
    std::vector<unsigned int> order(count);
    for (unsigned int i = 0; i < count; ++i)
        order[i] = i;
    // A Fisher-Yates shuffle from the back: with count 4, i runs 3, 2, 1, 0 and j is drawn from 0
    // to i. Swapping keeps the list a permutation, so no tile number is lost or doubled. A count
    // of 0 skips the loop.
    for (unsigned int i = count; i-- > 0;) {
        const unsigned int j = static_cast<unsigned int>(std::rand()) % (i + 1);
        std::swap(order[i], order[j]);
    }
    return order;
}

unsigned int tileCount(const Size& gridSize)
{
    // The product is tested before the cast because a negative float has no defined conversion to
    // unsigned. An empty grid gives 0.
    const float n = gridSize.width * gridSize.height;
    return n > 0 ? static_cast<unsigned int>(n) : 0u;
}

} // namespace

using detail::autoreleased;

// ShakyTiles3D

ShakyTiles3D* ShakyTiles3D::create(float duration, const Size& gridSize, int range, bool shakeZ)
{
    // The check on action runs before init, so a failed allocation skips init and autoreleased
    // returns null.
    auto* action = new (std::nothrow) ShakyTiles3D();
    return autoreleased(action, action && action->initWithDuration(duration, gridSize, range, shakeZ));
}

bool ShakyTiles3D::initWithDuration(float duration, const Size& gridSize, int range, bool shakeZ)
{
    if (!GridAction::initWithDuration(duration, gridSize)) return false;
    _randrange = range;
    _shakeZ = shakeZ;
    return true;
}

ShakyTiles3D* ShakyTiles3D::clone() const
{
    return ShakyTiles3D::create(_duration, _gridSize, _randrange, _shakeZ);
}

// Time is ignored: each call draws fresh offsets from the rest position, so the tiles jitter for
// as long as the action is updated without drifting away.
void ShakyTiles3D::update(float /*time*/)
{
    TiledGrid3D* grid = tiledGrid();
    if (!grid) return;
    forEachTile(_gridSize, [&](int i, int j) {
        const Vec2 pos{float(i), float(j)};
        TileQuad coords = grid->restTileAt(pos);
        shakeTile(coords, _randrange, _shakeZ);
        grid->setTileAt(pos, coords);
    });
}

// ShatteredTiles3D

ShatteredTiles3D* ShatteredTiles3D::create(float duration, const Size& gridSize, int range, bool shatterZ)
{
    auto* action = new (std::nothrow) ShatteredTiles3D();
    return autoreleased(action, action && action->initWithDuration(duration, gridSize, range, shatterZ));
}

bool ShatteredTiles3D::initWithDuration(float duration, const Size& gridSize, int range, bool shatterZ)
{
    if (!GridAction::initWithDuration(duration, gridSize)) return false;
    // Clearing the flag lets an action that is initialised again shatter once more.
    _once = false;
    _randrange = range;
    _shatterZ = shatterZ;
    return true;
}

ShatteredTiles3D* ShatteredTiles3D::clone() const
{
    return ShatteredTiles3D::create(_duration, _gridSize, _randrange, _shatterZ);
}

void ShatteredTiles3D::update(float /*time*/)
{
    // One pass is enough, because the tiles keep the corners stored in the grid. Without this
    // return the pieces would jump to new places on each update.
    if (_once) return;
    TiledGrid3D* grid = tiledGrid();
    if (!grid) return;
    forEachTile(_gridSize, [&](int i, int j) {
        const Vec2 pos{float(i), float(j)};
        TileQuad coords = grid->restTileAt(pos);
        shakeTile(coords, _randrange, _shatterZ);
        grid->setTileAt(pos, coords);
    });
    // Set after the pass, so an update that found no grid does not use up the single shatter.
    _once = true;
}

// ShuffleTiles

ShuffleTiles* ShuffleTiles::create(float duration, const Size& gridSize, unsigned int seed)
{
    auto* action = new (std::nothrow) ShuffleTiles();
    return autoreleased(action, action && action->initWithDuration(duration, gridSize, seed));
}

bool ShuffleTiles::initWithDuration(float duration, const Size& gridSize, unsigned int seed)
{
    if (!GridAction::initWithDuration(duration, gridSize)) return false;
    _seed = seed;
    // Drops any order left from an earlier run; startWithTarget builds the new one from the seed
    // and grid size.
    _tilesOrder.clear();
    _tiles.clear();
    return true;
}

ShuffleTiles* ShuffleTiles::clone() const
{
    return ShuffleTiles::create(_duration, _gridSize, _seed);
}

// Gives the distance in tiles from pos to the place the shuffle assigned it. With 4 rows, pos (1,
// 2) has index 1 * 4 + 2 = 6; if entry 6 holds 9, the goal is column 9 / 4 = 2, row 9 % 4 = 1, and
// the result is (1, -1).
Size ShuffleTiles::getDelta(const Size& pos) const
{
    const unsigned int rows = static_cast<unsigned int>(_gridSize.height);
    const size_t idx = static_cast<size_t>(pos.width * _gridSize.height + pos.height);
    // Covers a grid without rows, which would divide by zero below, and a position outside the
    // order, including any position before the order is built. Such a tile stays where it is.
    if (rows == 0 || idx >= _tilesOrder.size()) return Size(0, 0);
    const unsigned int k = _tilesOrder[idx];
    const float column = static_cast<float>(k / rows);
    const float row = static_cast<float>(k % rows);
    return Size(static_cast<float>(static_cast<int>(column - pos.width)),
                static_cast<float>(static_cast<int>(row - pos.height)));
}

void ShuffleTiles::startWithTarget(Node* target)
{
    TiledGrid3DAction::startWithTarget(target);
    _tilesCount = tileCount(_gridSize);
    // Must come before the loop below, because getDelta looks its answers up in _tilesOrder.
    _tilesOrder = shuffledOrder(_seed, _tilesCount);
    _tiles.clear();
    _tiles.reserve(_tilesCount);
    // Tiles are appended in the order forEachTile visits them, and update walks _tiles with a
    // plain index in that same order. The two loops must stay alike.
    forEachTile(_gridSize, [&](int i, int j) {
        Tile tile;
        tile.position = Vec2(float(i), float(j));
        tile.startPosition = Vec2(float(i), float(j));
        tile.delta = getDelta(Size(float(i), float(j)));
        _tiles.push_back(tile);
    });
}

// Treats tile.position as an offset from pos, measured in tiles, and turns it into grid units
// through the step.
void ShuffleTiles::placeTile(const Vec2& pos, const Tile& tile)
{
    TiledGrid3D* grid = tiledGrid();
    if (!grid) return;
    TileQuad coords = grid->restTileAt(pos);
    const Vec2 step = grid->getStep();
    // Offsets are cut to whole units: half a tile with a step of 25 is 12.5 and becomes 12.
    const float dx = static_cast<float>(detail::saturated<int>(tile.position.x * step.x));
    const float dy = static_cast<float>(detail::saturated<int>(tile.position.y * step.y));
    moveTile(coords, Vec3(dx, dy, 0));
    grid->setTileAt(pos, coords);
}

void ShuffleTiles::update(float time)
{
    if (!tiledGrid()) return;
    size_t index = 0;
    forEachTile(_gridSize, [&](int i, int j) {
        // Before the action has started _tiles is empty, so the tiles are left untouched instead
        // of being read out of bounds.
        if (index >= _tiles.size()) return;
        Tile& tile = _tiles[index++];
        // Replaces the grid position stored at the start with the offset covered so far: a delta
        // of 2 columns at time 0.25 is half a tile.
        tile.position = Vec2(tile.delta.width, tile.delta.height) * time;
        placeTile(Vec2(float(i), float(j)), tile);
    });
}

// FadeOutTRTiles

FadeOutTRTiles* FadeOutTRTiles::create(float duration, const Size& gridSize)
{
    auto* action = new (std::nothrow) FadeOutTRTiles();
    return autoreleased(action, action && action->initWithDuration(duration, gridSize));
}

FadeOutTRTiles* FadeOutTRTiles::clone() const
{
    return FadeOutTRTiles::create(_duration, _gridSize);
}

// Rates a tile for update: 0 is gone, below 1 is shrunk, 1 or more is whole. On a 10 by 10 grid at
// time 0.5 the front is at 5 + 5 = 10, so tile (2, 3) gets (5 / 10)^6, about 0.016, and tile (5,
// 5) gets 1. The sixth power keeps the partly shrunk band narrow.
float FadeOutTRTiles::testFunc(const Size& pos, float time)
{
    const Vec2 n = Vec2(_gridSize.width, _gridSize.height) * time;
    // At time 0 the front has not moved, so tiles count as whole and the division by zero is
    // avoided.
    if ((n.x + n.y) == 0.0f) return 1.0f;
    return std::pow((pos.width + pos.height) / (n.x + n.y), 6.0f);
}

void FadeOutTRTiles::turnOnTile(const Vec2& pos)
{
    // The rest corners are kept apart from the current ones, so a tile that was shrunk or turned
    // off can be brought back in full.
    setTileAt(pos, restTileAt(pos));
}

void FadeOutTRTiles::turnOffTile(const Vec2& pos)
{
    setTileAt(pos, TileQuad{});
}

// Draws the four corners towards the tile's centre, leaving distance as the share of its width and
// height. For a tile 40 wide and distance 0.25, f is 0.75, both sides move in by 15, and a width
// of 10 remains.
void FadeOutTRTiles::transformTile(const Vec2& pos, float distance)
{
    TiledGrid3D* grid = tiledGrid();
    if (!grid) return;
    TileQuad coords = grid->restTileAt(pos);
    const Vec2 step = grid->getStep();
    const float f = 1 - distance;
    coords.bl.x += (step.x / 2) * f;
    coords.bl.y += (step.y / 2) * f;
    coords.br.x -= (step.x / 2) * f;
    coords.br.y += (step.y / 2) * f;
    coords.tl.x += (step.x / 2) * f;
    coords.tl.y -= (step.y / 2) * f;
    coords.tr.x -= (step.x / 2) * f;
    coords.tr.y -= (step.y / 2) * f;
    grid->setTileAt(pos, coords);
}

void FadeOutTRTiles::update(float time)
{
    if (!tiledGrid()) return;
    forEachTile(_gridSize, [&](int i, int j) {
        const Vec2 pos{float(i), float(j)};
        // The rating is worked out afresh from time, so a time that runs backwards makes tiles
        // grow again.
        const float distance = testFunc(Size(float(i), float(j)), time);
        if (distance == 0)
            turnOffTile(pos);
        else if (distance < 1)
            transformTile(pos, distance);
        else
            turnOnTile(pos);
    });
}

// FadeOutBLTiles

FadeOutBLTiles* FadeOutBLTiles::create(float duration, const Size& gridSize)
{
    auto* action = new (std::nothrow) FadeOutBLTiles();
    return autoreleased(action, action && action->initWithDuration(duration, gridSize));
}

FadeOutBLTiles* FadeOutBLTiles::clone() const
{
    return FadeOutBLTiles::create(_duration, _gridSize);
}

// Here the front shrinks as time passes, so tiles with the largest column plus row go first. On a
// 10 by 10 grid at time 0.5 tile (8, 8) gets (10 / 16)^6, about 0.06, while tile (2, 3) gets 64
// and stays whole.
float FadeOutBLTiles::testFunc(const Size& pos, float time)
{
    const Vec2 n = Vec2(_gridSize.width, _gridSize.height) * (1.0f - time);
    // Tile (0, 0) would divide by zero, so it is rated whole.
    if ((pos.width + pos.height) == 0) return 1.0f;
    return std::pow((n.x + n.y) / (pos.width + pos.height), 6.0f);
}

// FadeOutUpTiles

FadeOutUpTiles* FadeOutUpTiles::create(float duration, const Size& gridSize)
{
    auto* action = new (std::nothrow) FadeOutUpTiles();
    return autoreleased(action, action && action->initWithDuration(duration, gridSize));
}

FadeOutUpTiles* FadeOutUpTiles::clone() const
{
    return FadeOutUpTiles::create(_duration, _gridSize);
}

// Looks at the row alone, so a row fades as one, starting from row 0. With 10 rows at time 0.5,
// row 2 gets (2 / 5)^6, about 0.004, and rows from 5 up are whole.
float FadeOutUpTiles::testFunc(const Size& pos, float time)
{
    const Vec2 n = Vec2(_gridSize.width, _gridSize.height) * time;
    if (n.y == 0.0f) return 1.0f;
    return std::pow(pos.height / n.y, 6.0f);
}

// Moves the corners in y and leaves x alone, so a tile closes to a flat strip of full width and
// neighbours in a row stay joined.
void FadeOutUpTiles::transformTile(const Vec2& pos, float distance)
{
    TiledGrid3D* grid = tiledGrid();
    if (!grid) return;
    TileQuad coords = grid->restTileAt(pos);
    const Vec2 step = grid->getStep();
    const float f = 1 - distance;
    coords.bl.y += (step.y / 2) * f;
    coords.br.y += (step.y / 2) * f;
    coords.tl.y -= (step.y / 2) * f;
    coords.tr.y -= (step.y / 2) * f;
    grid->setTileAt(pos, coords);
}

// FadeOutDownTiles

FadeOutDownTiles* FadeOutDownTiles::create(float duration, const Size& gridSize)
{
    auto* action = new (std::nothrow) FadeOutDownTiles();
    return autoreleased(action, action && action->initWithDuration(duration, gridSize));
}

FadeOutDownTiles* FadeOutDownTiles::clone() const
{
    return FadeOutDownTiles::create(_duration, _gridSize);
}

// The reverse of the upward test: the highest rows fade first. With 10 rows at time 0.5, row 8
// gets (5 / 8)^6, about 0.06, and row 5 gets 1.
float FadeOutDownTiles::testFunc(const Size& pos, float time)
{
    const Vec2 n = Vec2(_gridSize.width, _gridSize.height) * (1.0f - time);
    // Row 0 is rated whole, since its height cannot be divided by.
    if (pos.height == 0) return 1.0f;
    return std::pow(n.y / pos.height, 6.0f);
}

// TurnOffTiles

TurnOffTiles* TurnOffTiles::create(float duration, const Size& gridSize)
{
    // A seed of 0 is a real seed, not a request for randomness: the tiles go out in the same order
    // on each run, and the shared generator is reset.
    return create(duration, gridSize, 0);
}

TurnOffTiles* TurnOffTiles::create(float duration, const Size& gridSize, unsigned int seed)
{
    auto* action = new (std::nothrow) TurnOffTiles();
    return autoreleased(action, action && action->initWithDuration(duration, gridSize, seed));
}

bool TurnOffTiles::initWithDuration(float duration, const Size& gridSize, unsigned int seed)
{
    if (!GridAction::initWithDuration(duration, gridSize)) return false;
    _seed = seed;
    _tilesOrder.clear();
    return true;
}

TurnOffTiles* TurnOffTiles::clone() const
{
    return TurnOffTiles::create(_duration, _gridSize, _seed);
}

void TurnOffTiles::turnOnTile(const Vec2& pos)
{
    setTileAt(pos, restTileAt(pos));
}

void TurnOffTiles::turnOffTile(const Vec2& pos)
{
    setTileAt(pos, TileQuad{});
}

void TurnOffTiles::startWithTarget(Node* target)
{
    TiledGrid3DAction::startWithTarget(target);
    _tilesCount = tileCount(_gridSize);
    // The order is fixed for the whole run, so a tile that has gone out stays out while time moves
    // forward.
    _tilesOrder = shuffledOrder(_seed, _tilesCount);
}

void TurnOffTiles::update(float time)
{
    // A height of 0 gives a tile count of 0, so this return also keeps rows from being a zero
    // divisor below.
    if (!tiledGrid() || _tilesCount == 0) return;
    const unsigned int rows = static_cast<unsigned int>(_gridSize.height);
    // The number of tiles to hide, rounded down: 48 tiles at time 0.25 give 12, the first 12
    // entries of the order. The rest are restored on each update, which lets the effect run
    // backwards.
    const unsigned int l = detail::saturated<unsigned int>(time * static_cast<float>(_tilesCount));
    for (unsigned int i = 0; i < _tilesCount && i < _tilesOrder.size(); ++i) {
        const unsigned int k = _tilesOrder[i];
        const Vec2 tilePos(static_cast<float>(k / rows), static_cast<float>(k % rows));
        if (i < l)
            turnOffTile(tilePos);
        else
            turnOnTile(tilePos);
    }
}

// WavesTiles3D

WavesTiles3D* WavesTiles3D::create(float duration, const Size& gridSize, unsigned int waves, float amplitude)
{
    auto* action = new (std::nothrow) WavesTiles3D();
    return autoreleased(action, action && action->initWithDuration(duration, gridSize, waves, amplitude));
}

bool WavesTiles3D::initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude)
{
    if (!GridAction::initWithDuration(duration, gridSize)) return false;
    _waves = waves;
    _amplitude = amplitude;
    // The rate scales the amplitude in update and starts at full strength. clone goes through this
    // init, so a copy starts at 1 whatever the rate of its source.
    _amplitudeRate = 1.0f;
    return true;
}

WavesTiles3D* WavesTiles3D::clone() const
{
    return WavesTiles3D::create(_duration, _gridSize, _waves, _amplitude);
}

// Lifts tiles flat, the four corners sharing one height. Time 0 to 1 covers _waves full periods,
// and the tile's place shifts the phase by 0.01 per unit of x plus y, so tiles 314 units apart are
// about half a period out of step.
void WavesTiles3D::update(float time)
{
    TiledGrid3D* grid = tiledGrid();
    if (!grid) return;
    forEachTile(_gridSize, [&](int i, int j) {
        const Vec2 pos{float(i), float(j)};
        TileQuad coords = grid->restTileAt(pos);
        const float z =
            std::sin(time * MATH_PI * _waves * 2 + (coords.bl.y + coords.bl.x) * 0.01f) * _amplitude * _amplitudeRate;
        coords.bl.z = z;
        coords.br.z = z;
        coords.tl.z = z;
        coords.tr.z = z;
        grid->setTileAt(pos, coords);
    });
}

// JumpTiles3D

JumpTiles3D* JumpTiles3D::create(float duration, const Size& gridSize, unsigned int numberOfJumps, float amplitude)
{
    auto* action = new (std::nothrow) JumpTiles3D();
    return autoreleased(action, action && action->initWithDuration(duration, gridSize, numberOfJumps, amplitude));
}

bool JumpTiles3D::initWithDuration(float duration, const Size& gridSize, unsigned int numberOfJumps, float amplitude)
{
    if (!GridAction::initWithDuration(duration, gridSize)) return false;
    _jumps = numberOfJumps;
    _amplitude = amplitude;
    _amplitudeRate = 1.0f;
    return true;
}

JumpTiles3D* JumpTiles3D::clone() const
{
    return JumpTiles3D::create(_duration, _gridSize, _jumps, _amplitude);
}

// Raises and lowers tiles in a chessboard pattern. The second sine is half a period ahead, so the
// two groups move opposite ways: with one jump at time 0.25, tile (0, 0) is at plus the amplitude
// and tile (0, 1) at minus.
void JumpTiles3D::update(float time)
{
    TiledGrid3D* grid = tiledGrid();
    if (!grid) return;
    const float sinz = std::sin(MATH_PI * time * _jumps * 2) * _amplitude * _amplitudeRate;
    const float sinz2 = std::sin(MATH_PI * (time * _jumps * 2 + 1)) * _amplitude * _amplitudeRate;
    forEachTile(_gridSize, [&](int i, int j) {
        const Vec2 pos{float(i), float(j)};
        TileQuad coords = grid->restTileAt(pos);
        moveTile(coords, Vec3(0, 0, ((i + j) % 2 == 0) ? sinz : sinz2));
        grid->setTileAt(pos, coords);
    });
}

// SplitRows

SplitRows* SplitRows::create(float duration, unsigned int rows)
{
    auto* action = new (std::nothrow) SplitRows();
    return autoreleased(action, action && action->initWithDuration(duration, rows));
}

bool SplitRows::initWithDuration(float duration, unsigned int rows)
{
    // The count is kept as given for clone; the grid is one column wide, so a tile is a whole
    // strip.
    _rows = rows;
    return GridAction::initWithDuration(duration, Size(1, static_cast<float>(rows)));
}

SplitRows* SplitRows::clone() const
{
    return SplitRows::create(_duration, _rows);
}

void SplitRows::startWithTarget(Node* target)
{
    TiledGrid3DAction::startWithTarget(target);
    // Read at the start and held for the run, so a window resized meanwhile does not change how
    // far the strips travel.
    _winSize = Director::getInstance()->getWinSizeInPixels();
}

void SplitRows::update(float time)
{
    TiledGrid3D* grid = tiledGrid();
    if (!grid) return;
    const int rows = static_cast<int>(_gridSize.height);
    for (int j = 0; j < rows; ++j) {
        const Vec2 pos(0, float(j));
        TileQuad coords = grid->restTileAt(pos);
        // Even rows go left and odd rows right. In a window 800 pixels wide, row 0 is at -400 at
        // time 0.5 and has moved a full width at time 1.
        const float direction = (j % 2 == 0) ? -1.0f : 1.0f;
        moveTile(coords, Vec3(direction * _winSize.width * time, 0, 0));
        grid->setTileAt(pos, coords);
    }
}

// SplitCols

SplitCols* SplitCols::create(float duration, unsigned int cols)
{
    auto* action = new (std::nothrow) SplitCols();
    return autoreleased(action, action && action->initWithDuration(duration, cols));
}

bool SplitCols::initWithDuration(float duration, unsigned int cols)
{
    _cols = cols;
    // One row of cols tiles, so update can keep the row at 0 and step through the columns.
    return GridAction::initWithDuration(duration, Size(static_cast<float>(cols), 1));
}

SplitCols* SplitCols::clone() const
{
    return SplitCols::create(_duration, _cols);
}

void SplitCols::startWithTarget(Node* target)
{
    TiledGrid3DAction::startWithTarget(target);
    _winSize = Director::getInstance()->getWinSizeInPixels();
}

void SplitCols::update(float time)
{
    TiledGrid3D* grid = tiledGrid();
    if (!grid) return;
    const int cols = static_cast<int>(_gridSize.width);
    for (int i = 0; i < cols; ++i) {
        const Vec2 pos(float(i), 0);
        TileQuad coords = grid->restTileAt(pos);
        // Even columns move towards negative y and odd ones towards positive y, by the window
        // height times time: 600 pixels high at time 0.5 gives 300.
        const float direction = (i % 2 == 0) ? -1.0f : 1.0f;
        moveTile(coords, Vec3(0, direction * _winSize.height * time, 0));
        grid->setTileAt(pos, coords);
    }
}

} // namespace talp
