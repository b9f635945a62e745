// The effects on tiled grids: tiles shake, shatter, swap places, fade out in a
// sweep, turn off one by one, wave, jump, or slide apart in rows or columns.
#pragma once

#include <vector>

#include "talp/actions/ActionGrid.h"

namespace talp {

class ShakyTiles3D : public TiledGrid3DAction
{
public:
    static ShakyTiles3D* create(float duration, const Size& gridSize, int range, bool shakeZ);

    ShakyTiles3D* clone() const override;
    void update(float time) override;

    bool initWithDuration(float duration, const Size& gridSize, int range, bool shakeZ);

protected:
    ShakyTiles3D() = default;

    int _randrange = 0;
    bool _shakeZ = false;
};

// Shakes the tiles once, at its first step, and leaves them there.
class ShatteredTiles3D : public TiledGrid3DAction
{
public:
    static ShatteredTiles3D* create(float duration, const Size& gridSize, int range, bool shatterZ);

    ShatteredTiles3D* clone() const override;
    void update(float time) override;

    bool initWithDuration(float duration, const Size& gridSize, int range, bool shatterZ);

protected:
    ShatteredTiles3D() = default;

    int _randrange = 0;
    bool _once = false;
    bool _shatterZ = false;
};

// Slides every tile to the place of another, in an order drawn from a seed.
class ShuffleTiles : public TiledGrid3DAction
{
public:
    // A seed of 0xFFFFFFFF leaves the random generator as it is.
    static ShuffleTiles* create(float duration, const Size& gridSize, unsigned int seed);

    // Whole tiles from the tile at pos (column, row) to its destination.
    Size getDelta(const Size& pos) const;

    void startWithTarget(Node* target) override;
    ShuffleTiles* clone() const override;
    void update(float time) override;

    bool initWithDuration(float duration, const Size& gridSize, unsigned int seed);

protected:
    struct Tile
    {
        Vec2 position;      // current offset, in tiles
        Vec2 startPosition; // own column and row
        Size delta;         // whole tiles to the destination
    };

    ShuffleTiles() = default;

    void placeTile(const Vec2& pos, const Tile& tile);

    unsigned int _seed = 0;
    unsigned int _tilesCount = 0;
    std::vector<unsigned int> _tilesOrder;
    std::vector<Tile> _tiles;
};

// Fades tiles out from the bottom left towards the top right.
class FadeOutTRTiles : public TiledGrid3DAction
{
public:
    static FadeOutTRTiles* create(float duration, const Size& gridSize);

    // 0 hides the tile, below 1 shrinks it, 1 and above shows it whole.
    virtual float testFunc(const Size& pos, float time);
    virtual void transformTile(const Vec2& pos, float distance);
    void turnOnTile(const Vec2& pos);
    void turnOffTile(const Vec2& pos);

    FadeOutTRTiles* clone() const override;
    void update(float time) override;

protected:
    FadeOutTRTiles() = default;
};

// Fades tiles out from the top right towards the bottom left.
class FadeOutBLTiles : public FadeOutTRTiles
{
public:
    static FadeOutBLTiles* create(float duration, const Size& gridSize);

    float testFunc(const Size& pos, float time) override;
    FadeOutBLTiles* clone() const override;

protected:
    FadeOutBLTiles() = default;
};

// Fades whole rows out from the bottom upwards.
class FadeOutUpTiles : public FadeOutTRTiles
{
public:
    static FadeOutUpTiles* create(float duration, const Size& gridSize);

    float testFunc(const Size& pos, float time) override;
    void transformTile(const Vec2& pos, float distance) override;
    FadeOutUpTiles* clone() const override;

protected:
    FadeOutUpTiles() = default;
};

// Fades whole rows out from the top downwards.
class FadeOutDownTiles : public FadeOutUpTiles
{
public:
    static FadeOutDownTiles* create(float duration, const Size& gridSize);

    float testFunc(const Size& pos, float time) override;
    FadeOutDownTiles* clone() const override;

protected:
    FadeOutDownTiles() = default;
};

// Hides the tiles one by one in an order drawn from a seed.
class TurnOffTiles : public TiledGrid3DAction
{
public:
    // Seed 0: the same order every time.
    static TurnOffTiles* create(float duration, const Size& gridSize);
    static TurnOffTiles* create(float duration, const Size& gridSize, unsigned int seed);

    void turnOnTile(const Vec2& pos);
    void turnOffTile(const Vec2& pos);

    void startWithTarget(Node* target) override;
    TurnOffTiles* clone() const override;
    void update(float time) override;

    bool initWithDuration(float duration, const Size& gridSize, unsigned int seed);

protected:
    TurnOffTiles() = default;

    unsigned int _seed = 0;
    unsigned int _tilesCount = 0;
    std::vector<unsigned int> _tilesOrder;
};

class WavesTiles3D : public TiledGrid3DAction
{
public:
    static WavesTiles3D* create(float duration, const Size& gridSize, unsigned int waves, float amplitude);

    float getAmplitude() const { return _amplitude; }
    void setAmplitude(float amplitude) { _amplitude = amplitude; }
    float getAmplitudeRate() override { return _amplitudeRate; }
    void setAmplitudeRate(float amplitudeRate) override { _amplitudeRate = amplitudeRate; }

    WavesTiles3D* clone() const override;
    void update(float time) override;

    bool initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude);

protected:
    WavesTiles3D() = default;

    unsigned int _waves = 0;
    float _amplitude = 0.0f;
    float _amplitudeRate = 1.0f;
};

// Neighbouring tiles jump up and down in turn.
class JumpTiles3D : public TiledGrid3DAction
{
public:
    static JumpTiles3D* create(float duration, const Size& gridSize, unsigned int numberOfJumps, float amplitude);

    float getAmplitude() const { return _amplitude; }
    void setAmplitude(float amplitude) { _amplitude = amplitude; }
    float getAmplitudeRate() override { return _amplitudeRate; }
    void setAmplitudeRate(float amplitudeRate) override { _amplitudeRate = amplitudeRate; }

    JumpTiles3D* clone() const override;
    void update(float time) override;

    bool initWithDuration(float duration, const Size& gridSize, unsigned int numberOfJumps, float amplitude);

protected:
    JumpTiles3D() = default;

    unsigned int _jumps = 0;
    float _amplitude = 0.0f;
    float _amplitudeRate = 1.0f;
};

// Slides alternate rows out to the left and right.
class SplitRows : public TiledGrid3DAction
{
public:
    static SplitRows* create(float duration, unsigned int rows);

    void startWithTarget(Node* target) override;
    SplitRows* clone() const override;
    void update(float time) override;

    bool initWithDuration(float duration, unsigned int rows);

protected:
    SplitRows() = default;

    unsigned int _rows = 0;
    Size _winSize;
};

// Slides alternate columns out downwards and upwards.
class SplitCols : public TiledGrid3DAction
{
public:
    static SplitCols* create(float duration, unsigned int cols);

    void startWithTarget(Node* target) override;
    SplitCols* clone() const override;
    void update(float time) override;

    bool initWithDuration(float duration, unsigned int cols);

protected:
    SplitCols() = default;

    unsigned int _cols = 0;
    Size _winSize;
};

} // namespace talp
