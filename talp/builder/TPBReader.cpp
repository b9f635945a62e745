/*
 * Turns the bytes of a scene document into a tree of nodes. A load points one cursor at the data,
 * then reads the header, the string cache, the sequences and the node records in that order,
 * because later parts name their strings by index into the cache. Each record is built by the
 * loader registered for its class, which pulls properties through the same cursor. Damage is
 * sticky: once the flag is set, reads give zero or empty, loops stop and the load ends with null.
 * Timelines, the root and script outlets collect in the reader's animation manager.
 */
#include "talp/builder/TPBReader.h"

#include <cstring>
#include <new>

#include "talp/builder/NodeLoader.h"
#include "talp/builder/NodeLoaderLibrary.h"
#include "talp/builder/NodeLoaderListener.h"
#include "talp/builder/TPBMemberVariableAssigner.h"
#include "talp/foundation/Log.h"
#include "talp/platform/FileUtils.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/Director.h"
#include "talp/scene/SpriteFrame.h"
#include "talp/scene/SpriteFrameCache.h"

using namespace talp;

namespace builder {

namespace {

constexpr int kVersion = 5;
// One value for the whole process, shared by every reader.
float resolutionScale = 1.0f;

Size windowSize()
{
    // With no director yet, the size is a default one, so a reader can still be constructed.
    Director* director = Director::getInstanceIfExists();
    return director ? director->getWinSize() : Size();
}

} // namespace

// ---------------------------------------------------------------- TPBFile

TPBFile* TPBFile::create()
{
    auto* file = new (std::nothrow) TPBFile();
    if (file && file->init()) {
        file->autorelease();
        return file;
    }
    // Both failures end here: deleting the null left by a failed allocation does nothing.
    delete file;
    return nullptr;
}

TPBFile::~TPBFile()
{
    if (_fileNode) _fileNode->release();
}

void TPBFile::setFileNode(Node* node)
{
    // Retain comes before release so that setting the node already held cannot destroy it in
    // between.
    if (node) node->retain();
    if (_fileNode) _fileNode->release();
    _fileNode = node;
}

// ---------------------------------------------------------------- construction

TPBReader::TPBReader(NodeLoaderLibrary* library, TPBMemberVariableAssigner* memberVariableAssigner,
                     TPBSelectorResolver* selectorResolver, NodeLoaderListener* nodeLoaderListener)
    : _nodeLoaderLibrary(library), _nodeLoaderListener(nodeLoaderListener),
      _memberVariableAssigner(memberVariableAssigner), _selectorResolver(selectorResolver)
{
    // Only the library is retained. The assigner, resolver and listener are plain pointers and
    // must outlive the reader.
    if (_nodeLoaderLibrary) _nodeLoaderLibrary->retain();
    init();
}

// Makes a reader for a document nested in the parent's. The set of loaded sheets is copied, so
// sheets the child adds later are not seen by the parent. The owner is not taken here but in
// beginNestedDocument.
TPBReader::TPBReader(TPBReader* parent)
{
    if (parent) {
        _loadedSpriteSheets = parent->_loadedSpriteSheets;
        _nodeLoaderLibrary = parent->_nodeLoaderLibrary;
        if (_nodeLoaderLibrary) _nodeLoaderLibrary->retain();
        _nodeLoaderListener = parent->_nodeLoaderListener;
        _memberVariableAssigner = parent->_memberVariableAssigner;
        _selectorResolver = parent->_selectorResolver;
        _rootPath = parent->_rootPath;
    }
    // The child gets its own animation manager, which keeps its sequence ids apart from the
    // parent's.
    init();
}

TPBReader::TPBReader()
{
    init();
}

TPBReader::~TPBReader()
{
    if (_owner) _owner->release();
    if (_nodeLoaderLibrary) _nodeLoaderLibrary->release();
    if (_animationManager) _animationManager->release();
}

bool TPBReader::init()
{
    auto* manager = new (std::nothrow) TPBAnimationManager();
    if (!manager) return false;
    // Autorelease gives up the reference from new; the one taken in setAnimationManager is what
    // keeps the manager alive.
    manager->autorelease();
    setAnimationManager(manager);
    manager->setRootContainerSize(windowSize());
    return true;
}

void TPBReader::setAnimationManager(TPBAnimationManager* manager)
{
    if (manager) manager->retain();
    if (_animationManager) _animationManager->release();
    _animationManager = manager;
}

float TPBReader::getResolutionScale()
{
    return resolutionScale;
}

void TPBReader::setResolutionScale(float scale)
{
    resolutionScale = scale;
}

// ---------------------------------------------------------------- loading

Node* TPBReader::loadNodeGraphFromFile(const char* fileName)
{
    return loadNodeGraphFromFile(fileName, nullptr, windowSize());
}

Node* TPBReader::loadNodeGraphFromFile(const char* fileName, Ref* owner)
{
    return loadNodeGraphFromFile(fileName, owner, windowSize());
}

// Appends the extension when it is missing, so "menu" and "menu.ccbi" open the same document. The
// test is case-sensitive.
Node* TPBReader::loadNodeGraphFromFile(const char* fileName, Ref* owner, const Size& parentSize)
{
    if (!fileName || !*fileName) return nullptr;
    std::string name = fileName;
    if (!hasSuffix(name, ".ccbi")) name += ".ccbi";
    FileUtils* files = FileUtils::getInstance();
    std::string fullPath = files->fullPathForFilename(name);
    auto data = std::make_shared<Data>(files->getDataFromFile(fullPath));
    // Starts the chain of open documents afresh. It holds the full path because
    // beginNestedDocument compares paths as plain strings.
    _openDocuments.assign(1, fullPath);
    return loadNodeGraphFromData(data, owner, parentSize);
}

Node* TPBReader::loadNodeGraphFromData(std::shared_ptr<Data> data, Ref* owner, const Size& parentSize)
{
    // A reader reads one document: a second load starts from a fresh cache and manager so
    // that its indices and sequences cannot address the first document's.
    if (_used) {
        _stringCache.clear();
        auto* manager = new (std::nothrow) TPBAnimationManager();
        if (!manager) return nullptr;
        manager->autorelease();
        setAnimationManager(manager);
        _damaged = false;
    }
    _used = true;
    setData(std::move(data));
    // The new owner is retained first, since it may be the same object as the old one.
    if (owner) owner->retain();
    if (_owner) _owner->release();
    _owner = owner;
    _animationManager->setRootContainerSize(parentSize);
    _animationManager->setOwner(owner);

    auto managers = std::make_shared<Map<Node*, TPBAnimationManager*>>();
    Node* root = readDocument(true, managers);
    if (!root) return nullptr;
    // An id of -1 means that no sequence starts by itself.
    if (_animationManager->getAutoPlaySequenceId() != -1)
        _animationManager->runAnimationsForSequenceIdTweenDuration(_animationManager->getAutoPlaySequenceId(), 0.0f);
    // User objects are set only now because readDocument, called with cleanUp true, clears them
    // over the whole tree; set any earlier, they would be lost.
    for (auto& entry : *managers) {
        entry.first->setUserObject(entry.second);
        // The two lists grow together, so one index pairs a node with its manager.
        if (_scriptControlled) {
            _nodesWithAnimationManagers.pushBack(entry.first);
            _animationManagersForNodes.pushBack(entry.second);
        }
    }
    return root;
}

Node* TPBReader::readDocument(bool cleanUp, std::shared_ptr<Map<Node*, TPBAnimationManager*>> managers)
{
    if (!readHeader()) return nullptr;
    if (!readStringCache() || !readSequences()) {
        fail("the string cache or the sequences are damaged");
        return nullptr;
    }
    // Published before any record is read, so that loaders can reach the shared map through
    // getAnimationManagerMap.
    _animationManagerMap = managers;
    // Keep the root alive while the map and the user objects are set.
    Node* root = readNode(nullptr);
    if (root && !_damaged && _currentByte >= 0) {
        if (_animationManagerMap) {
            // A root that came out of a nested document may already have an entry; erasing it
            // first makes this reader's manager the one that counts.
            _animationManagerMap->erase(root);
            _animationManagerMap->insert(root, _animationManager);
        }
        if (cleanUp) clearUserObjects(root);
        return root;
    }
    if (root && cleanUp) clearUserObjects(root);
    return nullptr;
}

// ---------------------------------------------------------------- primitives

void TPBReader::setData(std::shared_ptr<Data> data)
{
    // The raw byte pointer points into this buffer, so the shared pointer must be held for as long
    // as the cursor is used.
    _data = std::move(data);
    _bytes = _data ? _data->getBytes() : nullptr;
    _currentByte = 0;
    _currentBit = 0;
    _damaged = false;
}

void TPBReader::fail(const char* why)
{
    // Only the first reason is logged, as later failures merely follow from it.
    if (!_damaged) logError("TPBReader: cannot read the document: %s", why);
    _damaged = true;
}

size_t TPBReader::bytesLeft() const
{
    // The cursor is -1 until setData runs, so a reader without data has nothing left to read. A
    // byte whose bits are partly consumed still counts as left.
    if (!_data || !_bytes || _currentByte < 0) return 0;
    size_t size = size_t(_data->getSize());
    return size_t(_currentByte) < size ? size - size_t(_currentByte) : 0;
}

bool TPBReader::need(size_t bytes)
{
    if (_damaged) return false;
    // Byte reads are valid only on a byte boundary. Integers are the one thing read bit by bit,
    // and readInt realigns after each of them.
    if (bytesLeft() < bytes || _currentBit != 0) {
        fail("it ends early");
        return false;
    }
    return true;
}

int TPBReader::readCount(int minBytes)
{
    int count = readInt(false);
    if (_damaged) return 0;
    // With 10 bytes left and minBytes 6, a count of 1 passes and a count of 2 is refused, since it
    // needs 12. The product is taken in 64 bits so a huge count cannot wrap round to a small one.
    // Refusal returns 0, so the caller's loop does not run.
    if (count < 0 || uint64_t(count) * uint64_t(minBytes) > bytesLeft()) {
        fail("a count is larger than the data left");
        return 0;
    }
    return count;
}

unsigned char TPBReader::readByte()
{
    // Zero is also what a failed read returns; the damaged flag tells the two apart.
    if (!need(1)) return 0;
    return _bytes[_currentByte++];
}

bool TPBReader::readBool()
{
    return readByte() != 0;
}

bool TPBReader::getBit()
{
    if (_damaged) return false;
    if (bytesLeft() == 0) {
        fail("it ends inside an integer");
        return false;
    }
    // Bits are taken from the least significant end of each byte upwards.
    bool bit = (_bytes[_currentByte] & (1 << _currentBit)) != 0;
    if (++_currentBit >= 8) {
        _currentBit = 0;
        ++_currentByte;
    }
    return bit;
}

void TPBReader::alignBits()
{
    // Skips the unused bits of a half-read byte. When an integer ended exactly on a boundary the
    // cursor has already moved on and must stay put.
    if (_currentBit != 0) {
        _currentBit = 0;
        ++_currentByte;
    }
}

int TPBReader::readInt(bool isSigned)
{
    // An integer is a run of n zero bits, a one, then n more bits. The byte 0x14 gives the bits 0,
    // 0, 1, 0, 1: two zeros, then v grows from 1 to binary 101, which is 5. Unsigned that is 5 - 1
    // = 4. Signed, odd values are positive and even ones negative, so 5 gives 2 and 4 gives -2.
    if (_damaged) return 0;
    int zeros = 0;
    while (!getBit()) {
        // getBit answers false both for a zero bit and for exhausted data, so the flag has to be
        // checked on each pass.
        if (_damaged) return 0;
        // More than 31 would not fit the 32-bit result.
        if (++zeros > 31) {
            fail("an integer is too long");
            return 0;
        }
    }
    uint64_t v = 1;
    for (int i = 0; i < zeros; ++i) {
        v = (v << 1) | (getBit() ? 1u : 0u);
        if (_damaged) return 0;
    }
    alignBits();
    if (isSigned) {
        int64_t half = int64_t(v / 2);
        return int((v & 1) ? half : -half);
    }
    // With 31 zeros the value can pass the largest int and come out negative, which is why users
    // of unsigned values also test for less than zero.
    return int(uint32_t(v - 1));
}

float TPBReader::readFloat()
{
    // The first byte picks the form: common constants take no more data, 4 is followed by a signed
    // integer, and anything else by four raw bytes, lowest first. So 05 00 00 C0 3F assembles to
    // 0x3FC00000, which is 1.5.
    unsigned char type = readByte();
    switch (type) {
    case 0:
        return 0.0f;
    case 1:
        return 1.0f;
    case 2:
        return -1.0f;
    case 3:
        return 0.5f;
    case 4:
        return float(readInt(true));
    default: {
        if (!need(4)) return 0.0f;
        const unsigned char* p = _bytes + _currentByte;
        uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        _currentByte += 4;
        float f;
        // Copying the bytes reinterprets the bit pattern without breaking the aliasing rules.
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    }
}

std::string TPBReader::readUTF8()
{
    if (!need(2)) return std::string();
    // The length is two bytes, high byte first, unlike the raw floats: 01 02 means 258. A length
    // of zero is valid and gives an empty string.
    size_t size = size_t(_bytes[_currentByte]) << 8 | _bytes[_currentByte + 1];
    _currentByte += 2;
    if (!need(size)) return std::string();
    const char* text = reinterpret_cast<const char*>(_bytes + _currentByte);
    // The cursor moves past the full stored length even if the text is cut at an earlier zero
    // byte; otherwise the next read would start inside this string.
    _currentByte += int(size);
    // The text ends at its first zero byte, if it holds one.
    return std::string(text, strnlen(text, size));
}

std::string TPBReader::readCachedString()
{
    int index = readInt(false);
    if (_damaged) return std::string();
    if (index < 0 || size_t(index) >= _stringCache.size()) {
        fail("a string index is out of range");
        return std::string();
    }
    return _stringCache[size_t(index)];
}

// ---------------------------------------------------------------- sections

bool TPBReader::readHeader()
{
    // The signature is compared directly on the buffer, so the size has to be checked first.
    if (!_bytes || !_data || _data->getSize() < 4) return false;
    if (std::memcmp(_bytes, "ibcc", 4) != 0) return false;
    _currentByte = 4;
    int version = readInt(false);
    if (_damaged) return false;
    if (version != kVersion) {
        return refuse("WARNING! Incompatible ccbi file version (file: %d reader: %d)", version, kVersion);
    }
    // This flag changes the layout of what follows: readNode expects an additional controller name
    // in every record when it is set.
    _scriptControlled = readBool();
    if (_damaged) return false;
    _animationManager->setScriptControlled(_scriptControlled);
    return true;
}

bool TPBReader::readStringCache()
{
    _stringCache.clear();
    // The shortest string is its two length bytes.
    int count = readCount(2);
    for (int i = 0; i < count && !_damaged; ++i)
        _stringCache.push_back(readUTF8());
    return !_damaged;
}

bool TPBReader::readSequences()
{
    auto& sequences = _animationManager->getSequences();
    // Six is one byte each for duration, name, id, chained id, callback count and sound count.
    int count = readCount(6);
    for (int i = 0; i < count && !_damaged; ++i) {
        auto* seq = new TPBSequence();
        seq->autorelease();
        seq->setDuration(readFloat());
        seq->setName(readCachedString());
        seq->setSequenceId(readInt(false));
        seq->setChainedSequenceId(readInt(true));
        if (!readCallbackKeyframesForSeq(seq) || !readSoundKeyframesForSeq(seq)) return false;
        sequences.pushBack(seq);
    }
    // Stored even when there are no sequences, and signed so that it can hold -1.
    _animationManager->setAutoPlaySequenceId(readInt(true));
    return !_damaged;
}

bool TPBReader::readCallbackKeyframesForSeq(TPBSequence* seq)
{
    // A keyframe takes at least a byte each for time, name and target type.
    int count = readCount(3);
    // Without keyframes the sequence is left with no callback channel set.
    if (count == 0 || !seq) return !_damaged;
    auto* channel = new TPBSequenceProperty();
    channel->autorelease();
    for (int i = 0; i < count && !_damaged; ++i) {
        float time = readFloat();
        std::string name = readCachedString();
        int targetType = readInt(false);
        auto* keyframe = new TPBKeyframe();
        keyframe->autorelease();
        keyframe->setTime(time);
        keyframe->setValue(Value(ValueVector{Value(name), Value(targetType)}));
        // Scripts get each callback as one string, target type first: type 1 and name "onDone"
        // become "1:onDone".
        if (_scriptControlled)
            _animationManager->getKeyframeCallbacks().push_back(Value(std::to_string(targetType) + ":" + name));
        channel->getKeyframes().pushBack(keyframe);
    }
    seq->setCallbackChannel(channel);
    // Damage inside the loop is not reported here; readSequences sees it in the flag and returns
    // false at its end.
    return true;
}

bool TPBReader::readSoundKeyframesForSeq(TPBSequence* seq)
{
    // Time, file, pitch, pan and gain take at least a byte each, and the keyframe value keeps the
    // last four in that order.
    int count = readCount(5);
    if (count == 0 || !seq) return !_damaged;
    auto* channel = new TPBSequenceProperty();
    channel->autorelease();
    for (int i = 0; i < count && !_damaged; ++i) {
        float time = readFloat();
        std::string file = readCachedString();
        float pitch = readFloat();
        float pan = readFloat();
        float gain = readFloat();
        auto* keyframe = new TPBKeyframe();
        keyframe->autorelease();
        keyframe->setTime(time);
        keyframe->setValue(Value(ValueVector{Value(file), Value(pitch), Value(pan), Value(gain)}));
        channel->getKeyframes().pushBack(keyframe);
    }
    seq->setSoundChannel(channel);
    return true;
}

SpriteFrame* TPBReader::frameFor(const std::string& sheet, const std::string& file)
{
    if (file.empty()) return nullptr;
    // Without a sheet, the file is an image of its own and the frame covers the whole texture.
    if (sheet.empty()) {
        Director* director = Director::getInstanceIfExists();
        Texture2D* texture = director ? director->getTextureCache()->addImage(_rootPath + file) : nullptr;
        if (!texture) return nullptr;
        Size size = texture->getContentSize();
        return SpriteFrame::createWithTexture(texture, Rect(0, 0, size.width, size.height));
    }
    std::string sheetPath = _rootPath + sheet;
    SpriteFrameCache* cache = SpriteFrameCache::getInstance();
    // The insertion succeeds only the first time a path is seen, so this reader hands each sheet
    // to the cache once, and not at all if its parent had already done so.
    if (_loadedSpriteSheets.insert(sheetPath).second) cache->addSpriteFramesWithFile(sheetPath);
    return cache->getSpriteFrameByName(file);
}

TPBKeyframe* TPBReader::readKeyframe(int type)
{
    auto* keyframe = new TPBKeyframe();
    keyframe->autorelease();
    keyframe->setTime(readFloat());
    int easing = readInt(false);
    keyframe->setEasingType(TPBKeyframe::EasingType(easing));
    // Only easing types 2 to 7 are followed by a parameter. Reading one for another type would
    // shift every later read.
    keyframe->setEasingOpt(easing >= 2 && easing <= 7 ? readFloat() : 0.0f);
    switch (PropertyType(type)) {
    case PropertyType::POSITION:
    case PropertyType::SCALE_LOCK:
    case PropertyType::FLOAT_XY: {
        float x = readFloat();
        float y = readFloat();
        keyframe->setValue(Value(ValueVector{Value(x), Value(y)}));
        break;
    }
    case PropertyType::DEGREES:
        keyframe->setValue(Value(readFloat()));
        break;
    case PropertyType::CHECK:
        keyframe->setValue(Value(readBool()));
        break;
    case PropertyType::BYTE:
        keyframe->setValue(Value(readByte()));
        break;
    case PropertyType::COLOR3: {
        // Each initializer is complete before the next begins, so the bytes are read in the order
        // red, green, blue.
        unsigned char r = readByte(), g = readByte(), b = readByte();
        ValueMap colour;
        colour["r"] = Value(r);
        colour["g"] = Value(g);
        colour["b"] = Value(b);
        keyframe->setValue(Value(std::move(colour)));
        break;
    }
    case PropertyType::SPRITEFRAME: {
        std::string sheet = readCachedString();
        std::string file = readCachedString();
        // Both strings are consumed before this test; after a failed read the names are empty and
        // no frame is looked up.
        if (!_damaged) keyframe->setObject(frameFor(sheet, file));
        break;
    }
    default:
        break;
    }
    return keyframe;
}

// ---------------------------------------------------------------- node records

Node* TPBReader::readNode(Node* parent)
{
    // Reads one record and, through recursion, its subtree. The order is class name, controller
    // name if script controlled, member type, member name if the type is not 0, sequences,
    // properties and children. Null means the document is damaged, and the caller gives up as
    // well.
    if (_damaged) return nullptr;
    // The root is read at depth 0, so depths up to 255 are accepted. The depth carries over into
    // nested documents, so they cannot be used to get round the limit on recursion.
    if (_nodeDepth >= kMaxNodeDepth) {
        fail("node records nest too deep");
        return nullptr;
    }
    std::string className = readCachedString();
    std::string controllerName = _scriptControlled ? readCachedString() : std::string();
    int memberType = readInt(false);
    std::string memberName = memberType != 0 ? readCachedString() : std::string();
    if (_damaged) return nullptr;

    NodeLoader* loader = _nodeLoaderLibrary ? _nodeLoaderLibrary->getNodeLoader(className.c_str()) : nullptr;
    if (!loader) {
        refuse("no corresponding node loader for %s", className.c_str());
        // The record's properties cannot be skipped without its loader.
        fail("a node class has no loader");
        return nullptr;
    }
    Node* node = loader->loadNode(parent, this);
    if (!node) {
        fail("a loader made no node");
        return nullptr;
    }
    // Kept alive until the record is done: a loader may replace things around it.
    node->retain();
    // Balances the retain on every way out. Autorelease, not release, keeps the returned node
    // alive long enough for the caller to add it to its parent.
    struct Releaser
    {
        Node* node;
        ~Releaser() { node->autorelease(); }
    } releaser{node};

    // The first record read is the root, so later records find it already set.
    if (!_animationManager->getRootNode()) _animationManager->setRootNode(node);
    // Every record carries a controller name, but only the root's is kept.
    if (_scriptControlled && node == _animationManager->getRootNode())
        _animationManager->setDocumentControllerName(controllerName);

    // Names of this node's animated properties, offered to its loader through
    // getAnimatedProperties while the properties are parsed.
    _animatedProperties.reset(new std::set<std::string>());
    TPBAnimationManager::SequenceMap sequences;
    int seqCount = readCount(2);
    for (int i = 0; i < seqCount && !_damaged; ++i) {
        int seqId = readInt(false);
        int propCount = readCount(3);
        TPBAnimationManager::PropertyMap props;
        for (int j = 0; j < propCount && !_damaged; ++j) {
            auto* prop = new TPBSequenceProperty();
            prop->autorelease();
            prop->setName(readCachedString());
            prop->setType(readInt(false));
            _animatedProperties->insert(prop->getName());
            int keyframes = readCount(2);
            for (int k = 0; k < keyframes && !_damaged; ++k)
                prop->getKeyframes().pushBack(readKeyframe(prop->getType()));
            // If a name appears twice within a sequence, the last property wins.
            props.erase(prop->getName());
            props.insert(prop->getName(), prop);
        }
        sequences[seqId] = props;
    }
    if (_damaged) return nullptr;
    if (seqCount > 0) _animationManager->addNode(node, sequences);

    // parseProperties may open a nested document, and beginNestedDocument copies the depth, so the
    // level has to be raised around the call.
    ++_nodeDepth;
    loader->parseProperties(node, parent, this);
    --_nodeDepth;
    if (_damaged) return nullptr;

    bool isFile = false;
    // The file node only stands in for the nested root. That root takes over its position,
    // rotation, scale, tag and animations, and from here on is the node that gets bound, receives
    // children and is returned.
    if (auto* file = dynamic_cast<TPBFile*>(node)) {
        isFile = true;
        if (Node* embedded = file->getFileNode()) {
            // Clearing the file node below drops the placeholder's reference, so the nested root
            // needs its own first.
            embedded->retain();
            embedded->setPosition(file->getPosition());
            embedded->setRotation(file->getRotation());
            embedded->setScaleX(file->getScaleX());
            embedded->setScaleY(file->getScaleY());
            embedded->setTag(file->getTag());
            embedded->setVisible(true);
            _animationManager->moveAnimationsFromNode(file, embedded);
            file->setFileNode(nullptr);
            // Gives back the retain on the placeholder, which must not be touched afterwards. The
            // releaser is then pointed at the nested root to balance the retain taken above.
            node->release();
            node = embedded;
            releaser.node = embedded;
        }
    }

    if (memberType != 0) {
        if (!_scriptControlled) {
            // Type 1 binds to the document root and type 2 to the owner; any other type binds to
            // nothing. The target itself is asked first, and the reader's assigner only if the
            // target is no assigner or declines.
            Ref* target = memberType == 1   ? static_cast<Ref*>(_animationManager->getRootNode())
                          : memberType == 2 ? _owner
                                            : nullptr;
            if (target) {
                bool assigned = false;
                if (auto* assigner = dynamic_cast<TPBMemberVariableAssigner*>(target))
                    assigned = assigner->onAssignMemberVariable(target, memberName.c_str(), node);
                if (!assigned && _memberVariableAssigner)
                    _memberVariableAssigner->onAssignMemberVariable(target, memberName.c_str(), node);
            }
        } else if (memberType == 1) {
            // Script documents bind nothing here; names and nodes are collected in step for the
            // script side to match up by index.
            _animationManager->addDocumentOutletName(memberName);
            _animationManager->addDocumentOutletNode(node);
        } else {
            addOwnerOutletName(memberName);
            addOwnerOutletNode(node);
        }
    }

    ValueMap& custom = loader->getCustomProperties();
    if (!custom.empty() && !_scriptControlled) {
        if (auto* assigner = dynamic_cast<TPBMemberVariableAssigner*>(node)) {
            // The loop calls out to application code, which could change the loader's map;
            // iterating over a copy keeps the loop valid.
            ValueMap copy = custom;
            for (auto& entry : copy) {
                bool assigned = assigner->onAssignCustomProperty(node, entry.first.c_str(), entry.second);
                if (!assigned && _memberVariableAssigner)
                    _memberVariableAssigner->onAssignCustomProperty(node, entry.first.c_str(), entry.second);
            }
        }
    }
    // Dropped before the children are read, since the set describes this node alone and each child
    // builds its own.
    _animatedProperties.reset();

    int children = readCount(6);
    ++_nodeDepth;
    for (int i = 0; i < children && !_damaged; ++i) {
        Node* child = readNode(node);
        if (child) node->addChild(child);
    }
    --_nodeDepth;
    // Damage in any descendant discards this node too, and so on up to the root, so no partial
    // tree is returned.
    if (_damaged) return nullptr;

    // Runs after the children are attached, so the listener sees the complete subtree. A node that
    // is itself a listener takes precedence, and only one of the two is told. Nodes standing for a
    // nested file are not announced here.
    if (!isFile) {
        if (auto* listener = dynamic_cast<NodeLoaderListener*>(node))
            listener->onNodeLoaded(node, loader);
        else if (_nodeLoaderListener)
            _nodeLoaderListener->onNodeLoaded(node, loader);
    }
    return node;
}

void TPBReader::clearUserObjects(Node* node)
{
    node->setUserObject(nullptr);
    for (Node* child : node->getChildren())
        clearUserObjects(child);
}

bool TPBReader::beginNestedDocument(TPBReader* parent, std::shared_ptr<Data> data, const std::string& fullPath)
{
    _openDocuments = parent->_openDocuments;
    _nodeDepth = parent->_nodeDepth;
    // If a opens b and b names a, a is found in the list and refused. The list is a copy per
    // reader, so the same document may still appear twice side by side.
    for (const std::string& open : _openDocuments)
        if (open == fullPath) {
            logError("TPBReader: %s nests itself; refused", fullPath.c_str());
            return false;
        }
    // The outermost document counts too: with 16 open, the next one is refused.
    if (int(_openDocuments.size()) >= kMaxNestingDepth) {
        logError("TPBReader: documents nest deeper than %d; %s refused", kMaxNestingDepth, fullPath.c_str());
        return false;
    }
    _openDocuments.push_back(fullPath);
    // Marks the reader as used, so a later loadNodeGraphFromData starts with a fresh cache and
    // manager.
    _used = true;
    setData(std::move(data));
    // A nested document shares the parent's owner, so owner outlets in either bind to the same
    // object.
    Ref* owner = parent->_owner;
    if (owner) owner->retain();
    if (_owner) _owner->release();
    _owner = owner;
    _animationManager->setOwner(owner);
    return true;
}

// ---------------------------------------------------------------- lists

void TPBReader::addOwnerOutletName(const std::string& name)
{
    _ownerOutletNames.push_back(name);
}

void TPBReader::addOwnerOutletNode(Node* node)
{
    if (node) _ownerOutletNodes.pushBack(node);
}

ValueVector TPBReader::getOwnerOutletNames() const
{
    // Built anew on each call, so changing the result does not affect the reader.
    ValueVector names;
    for (const std::string& name : _ownerOutletNames)
        names.push_back(Value(name));
    return names;
}

void TPBReader::addOwnerCallbackName(const std::string& name)
{
    _ownerCallbackNames.push_back(name);
}

void TPBReader::addOwnerCallbackNode(Node* node)
{
    if (node) _ownerCallbackNodes.pushBack(node);
}

void TPBReader::addOwnerCallbackControlEvents(int type)
{
    _ownerCallbackControlEvents.push_back(Value(type));
}

ValueVector TPBReader::getOwnerCallbackNames() const
{
    ValueVector names;
    for (const std::string& name : _ownerCallbackNames)
        names.push_back(Value(name));
    return names;
}

void TPBReader::addDocumentCallbackName(const std::string& name)
{
    // Document callbacks are kept in the animation manager, not in the reader, unlike the owner
    // callbacks above.
    _animationManager->addDocumentCallbackName(name);
}

void TPBReader::addDocumentCallbackNode(Node* node)
{
    _animationManager->addDocumentCallbackNode(node);
}

void TPBReader::addDocumentCallbackControlEvents(int eventType)
{
    _animationManager->addDocumentCallbackControlEvents(eventType);
}

// ---------------------------------------------------------------- paths

bool TPBReader::hasSuffix(const std::string& text, const std::string& suffix)
{
    // The length test must come first: for a shorter text the subtraction would wrap and compare
    // would throw.
    return suffix.size() <= text.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string TPBReader::baseNameOfPath(const std::string& path)
{
    size_t slash = path.rfind('/');
    // "ui/menu.ccbi" gives "menu.ccbi", and a path that ends in a slash gives an empty name.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string TPBReader::pathWithoutExtension(const std::string& path)
{
    size_t dot = path.rfind('.');
    // "ui/menu.ccbi" gives "ui/menu"; the directory part is kept.
    return dot == std::string::npos ? path : path.substr(0, dot);
}

} // namespace builder
