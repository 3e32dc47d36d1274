#ifndef HOST_STORE_REFERENCERESOLVER_H
#define HOST_STORE_REFERENCERESOLVER_H

// The reference resolver of the repository reader: once the grammar walk has
// made the objects, finds the objects that joins and sources name, makes the
// joins, and parses the sources' expressions into their definitions. Work
// over many references runs on every core, each thread over a contiguous run;
// of the faults found, the first in document order is returned.

#include "host/expr/ExprSyntaxError.h"
#include "host/expr/ExprText.h"
#include "host/model/Business.h"
#include "host/store/PendingRead.h"
#include "host/store/RepositoryReader.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class ACRepository;

class ReferenceResolver {
public:
  // Definitions made by a job of a read on every core, left for their join
  // graphs, which are made once every job has read its joins.
  using Built = std::vector<std::pair<ALogicalTableSource*, SourceDefinition>>;

  // `notes`: where the expressions kept as written are noted (null: nowhere).
  // `alone`: on the calling thread only (a job of a read on every core,
  // whose other cores have jobs of their own).
  ReferenceResolver(std::string_view text, ACRepository& repository, PendingLists& pending,
                    const TextReleaser& release, Notes* notes, bool alone);

  // Looks up the ends of every join; a missing end is left null.
  void LookUpJoinEnds();
  // The first join with an end missing or not a column, and its fault.
  std::optional<std::pair<size_t, Fault>> FirstJoinEndFault() const;
  // The ends looked up and the first faulty one noted, for MakeJoins.
  void CheckJoinEnds();
  bool HasJoinEndFault() const { return m_joinFault.has_value(); }
  // Adds the joins to the repository one by one in document order, once;
  // returns the first fault (an end noted faulty at its join's turn).
  std::optional<Fault> MakeJoins();
  // Finds the tables and logical columns every source names.
  std::optional<Fault> ResolveSources();
  // Parses the sources' expressions into their definitions and makes their
  // join graphs, or leaves them in `built` with their tables alone (a job's).
  // `releaseText`: give each run of sources' text back once it is built.
  std::optional<Fault> BuildDefinitions(Built* built, bool releaseText);

private:
  struct ResolvedPrefix;
  struct ResolvedNames;

  std::string_view Content(const RawText& raw) const { return ::Content(m_text, raw); }
  std::string Unescaped(const RawText& raw) const { return ::Unescaped(m_text, raw); }
  void Release(size_t begin, size_t end) const {
    if (m_release)
      m_release(begin, end);
  }
  // Runs `work(begin, end)` over contiguous runs of [0, n) (of at least
  // `minRun` items each); returns the first fault in document order.
  template <class Work> std::optional<Fault> InParallel(size_t n, size_t minRun, Work&& work) const;
  ARpObject* Resolve(const PendingRef& ref, ResolvedPrefix& prefix, std::u16string& scratch) const;
  std::string QuotedName(const PendingRef& ref) const;
  std::optional<Fault> JoinEndFault(size_t join) const;
  std::optional<Fault> ResolveSource(PendingSource& s, ResolvedPrefix& prefix,
                                     std::u16string& scratch,
                                     std::vector<const AAttribute*>& mapped);
  std::optional<Fault> BuildDefinition(const PendingSource& s, Built* built, ExprParser& parser,
                                       std::string& scratch, ResolvedNames& names);
  // The table of the source being parsed whose names are `parts`, if any.
  const ARpObject* SourceTable(std::span<const std::string_view> parts,
                               const ResolvedNames& names) const;
  VoidID ResolveReference(const ExprReference& reference, ResolvedNames& names) const;
  // The fault `e` found in the expression `raw` (the filter, or mapping
  // `mapping`'s `what`) of `s`, placed in the text.
  Fault ExpressionFault(const PendingSource& s, const RawText& raw, const char* what,
                        size_t mapping, const ExprSyntaxError& e, std::string reason) const;

  std::string_view m_text;
  ACRepository& m_repository;
  PendingLists& m_pending;
  const TextReleaser& m_release;
  Notes* m_notes;
  const bool m_alone;
  std::vector<const ARpObject*> m_tableObjects; // of m_pending.m_tableRefs, once resolved
  std::optional<std::pair<size_t, Fault>> m_joinFault;
  bool m_joinEndsChecked = false;
  bool m_joinsMade = false;
};

#endif
