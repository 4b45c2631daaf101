// The list store: the toolbar's three most-recent-first lists (recent
// applications, recent documents, favourites) of five entries each, kept
// per user in the registry store under
//   HKEY_CURRENT_USER\Software\Corvane\RecentlyUsed
// as the REG_SZ values <prefix>0 .. <prefix>4 (RecentApps0, Favorites4, ...).
//
// Slots. Slot 0 holds the most recent entry. A slot holds the entry's bytes
// without a terminator (data length = text length). An empty slot is an
// absent value, a zero-length value or a value of one NUL byte; readers
// treat all three as the empty entry, and a value's text ends at its first
// NUL byte. Values of any type are accepted.
//
// Entries. One line of 8-bit text of at most kMaxEntryLength (255)
// characters: a path, or a path, "|" and a title. The store gives the text
// no meaning beyond equality.
//
// Sharing. The suite's other programs write the same key (corvane-recent
// among them), so this is a multi-process store. Every add and every remove
// is one atomic read-modify-write (one registry-store transaction), so
// concurrent writers in several processes lose nothing. Every read takes
// the five slots from one read snapshot: a reader never sees a half-written
// list and never waits for a writer (not even behind a long import), and it
// creates neither the store nor the key. A rewrite waits at most two
// seconds for another writer's lock and then answers kRegBusy, so the
// toolbar's user-interface thread never freezes behind a long import.
//
// State. None in memory; every call goes to the registry store afresh.
//
// Threading. Every function may be called from any thread; the store
// serialises concurrent calls of all threads and processes.
//
// Results. The toolbar ignores results (a failure shows up as an unchanged
// or empty list); the command-line tool reports them. Functions that return
// a corvane::platform::RegStatus return kRegSuccess when the list was read
// or rewritten, kRegInvalidParameter for an entry that cannot be stored, or
// the registry store's status of the step that failed.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/registry.h"

namespace palladin {
class CPString;
}  // namespace palladin

namespace corvane::vantrel {

// List numbers, the same as the toolbar's tab numbers.
inline constexpr int32_t kListRecentApps = 0;
inline constexpr int32_t kListRecentDocs = 1;
inline constexpr int32_t kListFavorites = 2;

// The named event that makes a running toolbar re-read its lists (and marks
// the one running toolbar of a session).
inline constexpr char kVantrelEventName[] = "Vantrel";

// Key and value-name prefixes.
inline constexpr char kRecentListKey[] = "Software\\Corvane\\RecentlyUsed";
inline constexpr char kRecentAppsPrefix[] = "RecentApps";
inline constexpr char kRecentDocsPrefix[] = "RecentDocs";
inline constexpr char kFavoritesPrefix[] = "Favorites";

// Slots per list.
inline constexpr int kRecentListSlots = 5;
// The longest entry the store keeps, in characters.
inline constexpr uint32_t kMaxEntryLength = 255;
// The longest slot text a display read shows; longer values read as empty.
inline constexpr uint32_t kMaxDisplayLength = 510;

// The five slot texts of one list, slot 0 first.
using RecentSlots = std::array<std::string, kRecentListSlots>;

// ---------------------------------------------------------------------------
// Generic operations, by value-name prefix.
// REQUIRES for all: szPrefix is one of the prefixes above (or another short
// name made of letters); text arguments are terminated 8-bit texts (null is
// treated as "").

// The display read. For each slot n: clears pstrList[n], then sets it to the
// slot's text when the value is present and holds at most kMaxDisplayLength
// bytes (a longer value leaves the element empty). A store or list key that
// does not exist yet reads as five empty slots (nothing is created). When
// the list cannot be read (the store cannot be opened or is damaged) the
// array is left as passed.
// REQUIRES: pstrList points to five CPString objects.
corvane::platform::RegStatus ReadRecentList(const char* szPrefix, palladin::CPString* pstrList);

// The same read into standard strings (used by the tool and tests).
corvane::platform::RegStatus ReadRecentList(const char* szPrefix, RecentSlots* pSlots);

// Puts szEntry at the front of the list, in one transaction:
//  1. every slot whose text equals szEntry exactly is dropped (as Remove);
//  2. the remaining texts shift down one slot (the old slot 4 falls off)
//     and szEntry goes to slot 0;
//  3. of texts that equal each other when the letters A-Z are folded to
//     lower case (other bytes compare as they are), only the first (most
//     recent) is kept, with its own letter case;
//  4. the kept texts are written to slots 0.. in order and the one-byte
//     empty text to the slots after them.
// Empty slot texts take part as texts: the first empty one is written in
// place as a zero-length value, later ones are dropped as duplicates.
// A slot text longer than kMaxEntryLength reads as empty here, so such a
// value (stored by another program) is dropped by the rewrite.
// An entry longer than kMaxEntryLength is never stored: the call changes
// nothing and returns kRegInvalidParameter.
corvane::platform::RegStatus AddToRecentList(const char* szPrefix, const char* szEntry);

// Takes every slot whose text equals szEntry exactly (letter case counts)
// out of the list, in one transaction: the other texts keep their order,
// later exact duplicates of a text are dropped, and all five slots are
// rewritten (the kept texts, then the one-byte empty text). Slot texts
// longer than kMaxEntryLength read as empty, as for an add.
corvane::platform::RegStatus RemoveFromRecentList(const char* szPrefix, const char* szEntry);

// ---------------------------------------------------------------------------
// Named operations used by the tool window and the tool.

corvane::platform::RegStatus ReadRecentApps(palladin::CPString* pstrList);
corvane::platform::RegStatus ReadRecentDocs(palladin::CPString* pstrList);
corvane::platform::RegStatus ReadFavorites(palladin::CPString* pstrList);

// Path and title are joined into one entry: the path, then "|" and the
// title when szTitle is present and not empty; the path alone otherwise.
// A joined entry longer than kMaxEntryLength is not stored (see
// AddToRecentList); no fixed buffer limits the texts passed in.
corvane::platform::RegStatus AddRecentApp(const char* szPath, const char* szTitle = nullptr);
corvane::platform::RegStatus AddFavorite(const char* szPath, const char* szTitle = nullptr);
corvane::platform::RegStatus RemoveRecentApp(const char* szPath, const char* szTitle = nullptr);

// The entry text is passed on unchanged.
corvane::platform::RegStatus AddRecentDoc(const char* szEntry);
corvane::platform::RegStatus RemoveRecentDoc(const char* szEntry);
corvane::platform::RegStatus RemoveFavorite(const char* szEntry);

// The entry the joining operations store for a path and a title.
std::string JoinRecentEntry(const char* szPath, const char* szTitle);

}  // namespace corvane::vantrel
