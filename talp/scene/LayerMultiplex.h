// Shows one of several layers at a time.
#pragma once

#include <vector>

#include "talp/foundation/Vector.h"
#include "talp/scene/Layer.h"

namespace talp {

class LayerMultiplex : public Layer
{
public:
    // Null (and logged) for an empty list.
    static LayerMultiplex* createWithArray(const Vector<Layer*>& layers);
    static LayerMultiplex* create() { return createWithArray(Vector<Layer*>{Layer::create()}); }

    void addLayer(Layer* layer);
    // An index outside the list, or a released entry, is refused with a log line.
    void switchTo(int n);
    void switchToAndReleaseMe(int n);
    int getEnabledLayer() const { return static_cast<int>(_enabledLayer); }

    std::string getDescription() const override;
    bool init() override;

protected:
    LayerMultiplex() = default;
    ~LayerMultiplex() override;
    bool canSwitchTo(int n) const;

    unsigned int _enabledLayer = 0;
    // Retained; an entry released by switchToAndReleaseMe is null.
    std::vector<Layer*> _layers;
};

} // namespace talp
