// Process-wide registry of shader programs by key; builds the engine's
// built-in programs on first use.
#pragma once

#include "talp/foundation/Ref.h"

#include <string>
#include <unordered_map>

namespace talp {

class GLProgram;

class GLProgramCache : public Ref
{
public:
    // Number of built-in programs, kinds 0 to 23.
    static constexpr int kBuiltinProgramCount = 24;

    static GLProgramCache* getInstance();
    static void destroyInstance();

    GLProgramCache();
    virtual ~GLProgramCache();

    bool init();
    void loadDefaultGLPrograms();
    // Rebuilds every built-in program in place, after the GL context was lost.
    void reloadDefaultGLPrograms();

    GLProgram* getGLProgram(const std::string& key);
    void addGLProgram(GLProgram* program, const std::string& key);

    std::string lightMacroHeader() const;
    // Key of a built-in kind; null outside 0 .. kBuiltinProgramCount - 1.
    static const char* builtinProgramKey(int kind);

protected:
    bool buildBuiltinProgram(GLProgram* program, int kind);

    std::unordered_map<std::string, GLProgram*> _programs;
};

} // namespace talp
