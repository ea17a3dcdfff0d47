#pragma once
// Which components' code may hold a name, so that the analysis asks the host to search
// only those: one scan of the project's code instead of one search per name and
// component. The answer is a superset: a component left out cannot hold the name as a
// whole word in any letter case.
//
// Words here are runs of ASCII letters and digits, compared without regard to ASCII
// case; every other character separates words, except U+0130 and U+212A, the two
// characters whose lower case is an ASCII letter ('i' and 'k'). A host whose word
// characters include the ASCII letters and digits, and whose case folding maps no other
// character to an ASCII one, finds an ASCII name only where its word parts stand here
// as words. Names with other characters, or with no letter or digit, are not indexed:
// for them every component may hold them.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plixo {

class NamePresence {
 public:
  /// Registers a name before the scan; registering it again changes nothing.
  void AddName(std::string_view name);
  /// Scans the code of the component with ordinal `component` (0, 1, 2, ... in
  /// ascending order, each at most once).
  void ScanCode(int component, std::string_view code);

  /// The same in two steps, the first of which may run on several threads at once (for
  /// different components, each with a Counts of its own): Count the words of registered
  /// names in the component's code, piece by piece (words never span two pieces), then
  /// Merge the counts in ascending order of the components, on one thread. No AddName
  /// may come between.
  struct Counts {
    std::vector<std::uint32_t> ids;     // the words met, in the order first met
    std::vector<std::uint32_t> counts;  // parallel to ids
    std::vector<std::uint32_t> numbers;  // parallel to ids from CountWord, else empty
  };
  /// What one thread needs for counting, kept from one component to the next.
  struct Scratch {
    std::vector<std::uint32_t> pending;  // per word id; all zero between calls
    std::vector<std::uint32_t> touched;
    std::string folded;
  };
  void Count(std::string_view code, Counts& counts, Scratch& scratch) const;
  /// Instead of Count, from the component's words as its whole-word search tells them:
  /// each distinct word (folded by the search's own case folding) once, with how often it
  /// stands. Then the candidates are the components whose search can find every word part
  /// of a name, and a name's occurrences are exactly its matches there.
  /// `number` is the search's own number for the word (kNoNumber for none), handed out by
  /// Lookup for names of one word.
  void CountWord(std::string_view folded, std::uint32_t occurrences, std::uint32_t number, Counts& counts) const;
  static constexpr std::uint32_t kNoNumber = UINT32_MAX;
  void Merge(int component, const Counts& counts);
  /// Merge of counts[i] as component i, for every i.
  void MergeAll(const std::vector<Counts>& counts);
  /// The ascending ordinals of the scanned components that may hold `name`; nullptr
  /// when the name is not indexed (any component may hold it). Valid until the next
  /// AddName.
  const std::vector<int>* Candidates(std::string_view name);
  /// For a name of one word: how often that word stands in the code of each candidate
  /// (parallel to Candidates), which bounds the whole-word matches there; nullptr for
  /// other names.
  const std::vector<int>* Occurrences(std::string_view name);
  /// Both at once: false when the name is not indexed.
  bool Lookup(std::string_view name, const std::vector<int>*& candidates,
              const std::vector<int>*& occurrences);
  /// The same, and for a name of one word its number in each candidate's search
  /// (CountWord's; kNoNumber where none was told), else nullptr.
  bool Lookup(std::string_view name, const std::vector<int>*& candidates, const std::vector<int>*& occurrences,
              const std::vector<std::uint32_t>*& numbers);

  /// Works out the candidates of every registered name at once, on up to `threads`
  /// threads (Lookup does it name by name otherwise). After the scan.
  void SettleAll(int threads);

  /// How many words of the scanned code are word parts of registered names: about as
  /// many as the uses that the searches for the names will find (a guide for reserving).
  std::size_t Occurrences() const { return occurrences_; }

  void Clear();

 private:
  struct Word {
    std::vector<int> components;
    std::vector<int> counts;  // parallel to components
    std::vector<std::uint32_t> numbers;  // parallel to components
  };
  struct Name {
    std::string name;
    std::uint64_t hash = 0;
    std::vector<std::uint32_t> words;  // ids of its word parts
    bool settled = false;
    bool single = false;  // exactly one word part, the whole name
    std::vector<int> candidates;  // of a name of several word parts
  };

  /// Splits a name into folded word parts; false when it is not indexable.
  static bool Split(std::string_view name, std::vector<std::string>& parts);
  static std::uint64_t Hash(std::string_view text);
  /// The id of a registered folded word; UINT32_MAX when there is none.
  std::uint32_t FindWord(std::string_view folded, std::uint64_t hash) const;
  std::uint32_t AddWord(const std::string& folded);
  std::int64_t NameSlot(std::string_view name, std::uint64_t hash) const;
  Name* Settled(std::string_view name);
  void Settle(Name& entry) const;
  const std::vector<int>& CandidatesOf(const Name& entry) const;
  void GrowWords();
  void GrowNames();

  // The registered words: their folded bytes back to back, their hashes, and an open
  // addressing table of word ids + 1 (0 = free).
  std::string wordText_;
  std::vector<std::uint32_t> wordStart_{0};  // per word its first byte, then the end
  std::vector<std::uint64_t> wordHash_;
  std::vector<std::uint32_t> wordSlots_;
  /// One bit per hash of a registered word (a filter small enough to stay in the
  /// nearest cache): most words of the code are no name and stop here.
  static constexpr std::size_t kFilterMask = 1023;
  std::array<std::uint64_t, kFilterMask + 1> wordFilter_{};
  std::vector<Word> words_;
  /// Adds the words of registered names in `code` to pending (per word id; sized to the
  /// words), the ids first met to touched.
  void CountWords(std::string_view code, std::vector<std::uint32_t>& pending,
                  std::vector<std::uint32_t>& touched, std::string& scratch) const;

  // Counts in the component being scanned, per word id, and the ids counted so far.
  std::vector<std::uint32_t> pending_;
  std::vector<std::uint32_t> touched_;
  std::vector<Name> names_;
  std::vector<std::uint32_t> nameSlots_;  // name index + 1; 0 = free
  std::size_t longestWord_ = 0;
  std::size_t occurrences_ = 0;
  std::string scratch_;
};

}  // namespace plixo
