// Maps the class names of builder documents to their node loaders; one process-wide
// library holds the engine's default loaders.
#pragma once

#include <map>
#include <string>

#include "talp/foundation/Ref.h"

namespace builder {

class NodeLoader;

class NodeLoaderLibrary : public talp::Ref
{
public:
    static NodeLoaderLibrary* getInstance();
    static NodeLoaderLibrary* create();

    NodeLoaderLibrary() = default;
    ~NodeLoaderLibrary() override;

    void registerDefaultLoaders();
    // A name already present keeps the loader it has.
    void registerLoader(const char* className, NodeLoader* loader);
    NodeLoader* getNodeLoader(const char* className) const;
    void removeAllLoaders(bool releaseLoaders);

private:
    std::map<std::string, NodeLoader*> _loaders;
};

} // namespace builder
