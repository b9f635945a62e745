// One resource pack opened for the scripts: entries as bytes, decoded images or
// textures (images are stored as "<id>.png" with four values each), synchronously
// or through an installed asynchronous loader; also builds updated packs.
#pragma once

#include "game/Classes/zqResPack.h"

#include <cstdint>
#include <memory>
#include <string>

namespace talp {
class Image;
class Texture2D;
} // namespace talp

class zqRes
{
public:
    // What the reader hands to the asynchronous pack loader: the decode requests of getTex
    // with an asyncType of 1 or more, and released objects, which the loader destroys on its
    // own thread. The loader installs itself; without one a request is dropped (logged) and
    // release destroys the object at once, since no loader thread can be using it.
    class Loader
    {
    public:
        virtual ~Loader() = default;
        virtual void addRequest(zqRes* res, int id, int asyncType) = 0;
        virtual void releaseRes(zqRes* res) = 0;
    };
    // Null removes the loader; the caller keeps ownership.
    static void setLoader(Loader* loader);
    static Loader* getLoader();

    // mode 1 opens packName (found through the file utilities); any other mode gives no pack.
    zqRes(int mode, const std::string& key, const std::string& packName);
    ~zqRes();
    zqRes(const zqRes&) = delete;
    zqRes& operator=(const zqRes&) = delete;

    // The texture of entry "<id>.png" with one reference for the caller, or null. The
    // entry's four values are stored in the out parameters (0 when missing). asyncType >= 1
    // queues the decode on the loader and returns null; the texture arrives later.
    talp::Texture2D* getTex(int id, int asyncType, int16_t* info1, int16_t* info2, int16_t* info3, int16_t* info4);
    talp::Texture2D* getTexWithFilename(const std::string& name);
    // A decoded image with one reference for the caller, or null. ownHandle reads through
    // the pack's second file handle (the loader thread's).
    talp::Image* makeImage(int id, bool ownHandle);
    talp::Image* makeImageWithFilename(const std::string& name);
    // A new buffer (delete[]) with the entry's bytes, or null when missing.
    unsigned char* getFileData(const std::string& name, int32_t* length);

    // Hands the object to the loader, which drops its pending requests and destroys it.
    int release();

    // Writes newPackPath: this pack's entries that the directory does not replace, then
    // the directory's files, then "VERSION". 1 when written, 0 otherwise.
    int addFiles2NewPack(const std::string& directory, const std::string& newPackPath, const std::string& versionText);

    const std::string& getKey() const { return _key; }
    int getMode() const { return _mode; }
    zqResPack* getPack() const { return _pack.get(); }

    static std::string entryNameForId(int id);

private:
    std::string _key;
    int _mode = 0;
    std::unique_ptr<zqResPack> _pack;
    // Where the pack was read from; a new pack may not be written over it.
    std::string _sourcePath;
};
