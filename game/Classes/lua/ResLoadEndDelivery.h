// Delivers the asynchronous pack loader's results to the global script function
// res_loadEndForAsync(key, id, texture), once the scripts are ready for callbacks.
#pragma once

#include "game/Classes/zqResAsync.h"

class ResLoadEndDelivery : public zqResAsync::Delivery
{
public:
    static ResLoadEndDelivery* getInstance();

    // True when the script-ready flag is set and the current script engine is the Lua one.
    bool isReady() override;
    // The texture goes to the script with its one reference; nil when the image is missing
    // or cannot be uploaded.
    void deliver(const std::string& key, int id, talp::Image* image) override;
};
