// A game run by Debian's LÖVE as a benchmark's other side: its files written into a folder of
// its own, `love` started on it with pipes to its standard input and output.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// Whether `love` is on the path: without it the LÖVE side is left out.
inline bool loveInstalled()
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        if (access((dirs.substr(start, end - start) + "/love").c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// The conf.lua of a benchmark's game: a 960x640 window titled `title` at (`x`, 0), no vertical
// sync, depth and stencil as the program's, and none of the modules a drawing game leaves idle.
inline std::string loveWindowConf(const std::string& title, int x)
{
    return "function love.conf(t)\n"
           "  t.window.title = \"" +
           title +
           "\"\n"
           "  t.window.width, t.window.height = 960, 640\n"
           "  t.window.x, t.window.y = " +
           std::to_string(x) +
           ", 0\n"
           "  t.window.vsync = 0\n"
           "  t.window.depth, t.window.stencil, t.window.msaa = 24, 8, 0\n"
           "  t.modules.audio, t.modules.sound, t.modules.physics = false, false, false\n"
           "  t.modules.joystick, t.modules.video, t.modules.touch = false, false, false\n"
           "end\n";
}

class LoveGame
{
public:
    // Writes conf.lua and main.lua into a new folder named after `name` under /tmp, links each
    // (file name, target) of `links` into it (LÖVE opens files inside the game's folder only)
    // and starts love on it. False when a step failed; finish() still cleans up.
    bool start(const char* name, const char* conf, const char* main,
               const std::vector<std::pair<std::string, std::string>>& links = {})
    {
        _dir = std::string("/tmp/") + name + "-love-XXXXXX";
        if (!mkdtemp(&_dir[0])) {
            _dir.clear();
            return false;
        }
        for (const auto& [file, text] : {std::pair{"conf.lua", conf}, std::pair{"main.lua", main}}) {
            _files.push_back(_dir + "/" + file);
            FILE* f = std::fopen(_files.back().c_str(), "w");
            if (!f) return false;
            std::fputs(text, f);
            std::fclose(f);
        }
        for (const auto& [file, target] : links) {
            _files.push_back(_dir + "/" + file);
            if (symlink(target.c_str(), _files.back().c_str()) != 0) return false;
        }
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return false;
        _pid = fork();
        if (_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[0]);
            close(in[1]);
            close(out[0]);
            close(out[1]);
            execlp("love", "love", _dir.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        _in = in[1];
        _from = fdopen(out[0], "r");
        return _pid > 0 && _from;
    }

    // Reads lines up to one of the given start, skipping whatever else the game prints; its
    // text is then line().
    bool lineOf(const char* start)
    {
        while (_from && std::fgets(_line, sizeof _line, _from))
            if (std::strncmp(_line, start, std::strlen(start)) == 0) return true;
        return false;
    }
    const char* line() const { return _line; }
    // The game's standard input, for dprintf.
    int input() const { return _in; }

    // Stops a game that never got ready.
    void kill()
    {
        if (_pid > 0) ::kill(_pid, SIGTERM);
    }
    // Tells the game to end ("0"), waits for it and removes its folder.
    void finish()
    {
        if (_in >= 0) {
            dprintf(_in, "0\n");
            close(_in);
            _in = -1;
        }
        if (_pid > 0) waitpid(_pid, nullptr, 0);
        _pid = -1;
        if (_from) std::fclose(_from);
        _from = nullptr;
        for (const std::string& file : _files)
            unlink(file.c_str());
        _files.clear();
        if (!_dir.empty()) rmdir(_dir.c_str());
        _dir.clear();
    }

private:
    std::string _dir;
    std::vector<std::string> _files;
    pid_t _pid = -1;
    int _in = -1;
    FILE* _from = nullptr;
    char _line[256] = {};
};
