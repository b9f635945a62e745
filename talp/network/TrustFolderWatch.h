// The watches of the trust stores' certificate folders and files (inotify), one descriptor for
// the process: what a store reads is planned once for each load (every hashed entry of its
// folders, every link on the way from one to its file, and the file), and its count of changes
// goes up whenever an event names something in the plan or comes from a planned file. What no event tells is kept as
// glances, for every transfer to look at again. Used by the shared TLS state (TlsShare.cpp) alone.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace talp {
namespace network {

// The names OpenSSL's folder lookup reads: eight hex digits of the subject hash, '.', an 'r'
// for revocation lists, and a decimal sequence number.
bool isHashedName(const char* name);

// The names of one folder whose change changes what a store reads: some named entries (a file,
// a link on the way to one, a folder), or every hashed name of a folder of authorities. The
// folder's own removal counts for both.
struct FolderInterest
{
    bool hashedNames = false;
    std::unordered_set<std::string> names;

    void merge(FolderInterest&& o);
    // An event's name in the folder; empty for the folder's own.
    bool matches(const char* name) const;
};

// What no watch tells: each is looked at again by every transfer of a watched store, a few
// paths whatever the folders hold.
struct Glance
{
    std::string path;
    bool folder = false;
    std::string state;
};

// Whether every glance still sees what it saw.
bool glancesHold(const std::vector<Glance>& glances);

// What to watch for one store: the names that matter in each folder, by folder path, and the
// links read on the way (each with the target it had); every file it reads, each watched on its
// own (a name added later from a folder no watch sees, and a write through it, raise events on
// the file alone); and what a watch cannot see: the files that have other names too (a write
// through another name raises no event in the folders watched here), later the watched
// folders themselves.
struct WatchPlan
{
    std::map<std::string, FolderInterest> folders;
    std::vector<std::pair<std::string, std::string>> links;
    std::vector<std::string> files;
    std::vector<Glance> glances;
    // Folders on the way already known not to be links, for this plan only.
    std::unordered_set<std::string> plainFolders;

    // Whether every link still leads where it led when the plan was made.
    bool linksUnchanged() const;
};

// Reads the folders once (every hashed entry, and where a linked one leads): the one look at a
// folder's entries for each load of its store. file is the store's authority file, folders
// the folders of authorities it reads too.
WatchPlan planWatch(const std::string& file, const std::vector<std::string>& folders);

// A change whenever an event names something a plan reads; its owner's next transfer then
// takes a new generation of its store. Used under the trust mutex.
class TrustFolderWatch
{
public:
    // Replaces what changes counts by plan. False when the system cannot watch them (no
    // inotify, or its limits reached): the owner's files are then described at every transfer.
    // Takes the plan's folders and files, and adds each watched folder to its glances.
    bool watch(uint64_t* changes, WatchPlan& plan);
    void forget(uint64_t* changes);
    // Counts the changes the events since the last call show, without waiting; lost() when
    // events were lost, as any store may then have changed.
    void drain(const std::function<void()>& lost);

private:
    bool open();
    void dropEmpty();

    int _fd = -1;
    bool _opened = false;
    std::map<int, std::map<uint64_t*, FolderInterest>> _watches;
};

} // namespace network
} // namespace talp
