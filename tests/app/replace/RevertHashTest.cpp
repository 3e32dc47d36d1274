// The file's hashes in a replacement's report, and what revert makes of
// them: the file must be the one the replacement left.

#include "ReplaceTestSupport.h"

#include <cstdio>

namespace replacetest {
namespace {

const char* const kColumn =
    "replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new Sales.dbo.ORDERS.DISCOUNT";

class RevertHash : public RpadminTest {
protected:
  // What sha256sum says of `name` in the directory.
  std::string Sha256Sum(const std::string& name) const {
    const std::string command = "sha256sum '" + (m_dir / name).string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    char digest[65] = {};
    const bool read = pipe && std::fread(digest, 1, 64, pipe) == 64;
    if (pipe)
      ::pclose(pipe);
    return read ? std::string(digest, 64) : "";
  }
  // Replaces, keeping the JSON report as report.json.
  Json Replace() {
    Outcome run;
    Json report = RpadJson(kColumn, run);
    EXPECT_EQ(run.m_status, 0) << run.m_err;
    WriteAll(m_dir / "report.json", run.m_out);
    return report;
  }
};

TEST_F(RevertHash, ReportCarriesTheFilesHashBeforeAndAfter) {
  const std::string before = Sha256Sum("sales.json");
  const Json report = Replace();
  ASSERT_EQ(before.size(), 64u);
  EXPECT_EQ(report["save"]["sha256Before"].m_string, before);
  EXPECT_EQ(report["save"]["sha256After"].m_string, Sha256Sum("sales.json"));
  EXPECT_NE(report["save"]["sha256After"].m_string, before);
  // A dry run: the file as read, and nothing saved.
  Outcome dry;
  const Json dryReport = RpadJson(std::string(kColumn) + " --dry-run", dry);
  EXPECT_EQ(dryReport["save"]["sha256Before"].m_string, Sha256Sum("sales.json"));
  EXPECT_TRUE(dryReport["save"]["sha256After"].IsNull());
}

// Reverted once, the file is as before, byte for byte; a second revert
// finds it so and does nothing.
TEST_F(RevertHash, SecondRevertSaysAlreadyReverted) {
  Replace();
  const Outcome first = Rpad("revert sales.json --from report.json --report json");
  ASSERT_EQ(first.m_status, 0) << first.m_err;
  EXPECT_TRUE(Json::Parse(first.m_out)["identical"].m_bool);
  EXPECT_TRUE(Sample() == m_original);
  const Outcome second = Rpad("revert sales.json --from report.json");
  EXPECT_EQ(second.m_status, 1);
  EXPECT_NE(second.m_err.find("already reverted"), std::string::npos) << second.m_err;
  EXPECT_TRUE(Sample() == m_original);
}

// A change anywhere since the replacement, even where no rewritten source
// is, refuses the revert: the report no longer tells of this file.
TEST_F(RevertHash, FileChangedOutsideTheRewrittenSourcesIsRefused) {
  Replace();
  std::string edited = Sample();
  const std::string type = "{\"column\": \"LIST_PRICE\", \"type\": \"DECIMAL(10,2)\"}";
  const size_t at = edited.find(type);
  ASSERT_NE(at, std::string::npos);
  edited.replace(at, type.size(), "{\"column\": \"LIST_PRICE\", \"type\": \"DECIMAL(11,2)\"}");
  WriteAll(m_dir / "sales.json", edited);
  const Outcome reverted = Rpad("revert sales.json --from report.json");
  EXPECT_EQ(reverted.m_status, 1) << reverted.m_err;
  EXPECT_NE(reverted.m_err.find("changed since the replacement"), std::string::npos)
      << reverted.m_err;
  EXPECT_NE(reverted.m_err.find("its SHA-256 is "), std::string::npos) << reverted.m_err;
  EXPECT_TRUE(Sample() == edited);
}

// A `before` changed to another valid expression: the file the revert saves
// is not the one before the replacement, and revert says so.
// A report made for another file says so first, not each item that differs
// nor "already reverted" for a file as the other one was before.
TEST_F(RevertHash, ReportOfAnotherFileSaysSoFirst) {
  WriteAll(m_dir / "n.json", m_original);
  Outcome run;
  RpadJson("replace column n.json --old Sales.dbo.ORDERS.AMOUNT --new Sales.dbo.ORDERS.DISCOUNT",
           run);
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  WriteAll(m_dir / "r.json", run.m_out);
  const std::string first = "rpadmin revert: r.json is the report of a replacement in n.json, "
                            "not of sales.json; nothing was reverted or saved";
  const Outcome same = Rpad("revert sales.json --from r.json");
  EXPECT_EQ(same.m_status, 1) << same.m_err;
  EXPECT_EQ(same.m_err.substr(0, same.m_err.find('\n')), first) << same.m_err;

  ASSERT_EQ(Rpad("replace column sales.json --old Sales.dbo.ORDERS.DISCOUNT --new "
                 "Sales.dbo.ORDERS.AMOUNT")
                .m_status,
            0);
  const std::string replaced = Sample();
  const Outcome other = Rpad("revert sales.json --from r.json");
  EXPECT_EQ(other.m_status, 1) << other.m_err;
  EXPECT_EQ(other.m_err.substr(0, other.m_err.find('\n')), first + ":") << other.m_err;
  EXPECT_TRUE(Sample() == replaced);
}

TEST_F(RevertHash, TamperedBeforeIsToldAsAResultUnlikeTheFileBefore) {
  Replace();
  std::string report = ReadAll(m_dir / "report.json");
  const std::string before =
      "\"before\": \"\\\"Sales\\\".\\\"dbo\\\".\\\"ORDERS\\\".\\\"AMOUNT\\\"\"";
  const size_t at = report.find(before);
  ASSERT_NE(at, std::string::npos) << report.substr(0, 2000);
  report.replace(at, before.size(),
                 "\"before\": \"\\\"Sales\\\".\\\"dbo\\\".\\\"ORDERS\\\".\\\"AMOUNT\\\" * 2\"");
  WriteAll(m_dir / "report.json", report);
  const Outcome reverted = Rpad("revert sales.json --from report.json --report json");
  EXPECT_FALSE(Json::Parse(reverted.m_out)["identical"].m_bool);
  EXPECT_NE(reverted.m_err.find("is not byte for byte the file the replacement was applied to"),
            std::string::npos)
      << reverted.m_err;
}

// A report of an older rpadmin, without hashes, is checked item by item as
// before: it reverts.
TEST_F(RevertHash, ReportWithoutHashesStillReverts) {
  Replace();
  std::string report = ReadAll(m_dir / "report.json");
  for (const char* key : {"\"sha256Before\"", "\"sha256After\""}) {
    const size_t at = report.find(key);
    ASSERT_NE(at, std::string::npos);
    const size_t end = report.find('\n', at);
    const size_t start = report.rfind(",", at);
    report.erase(start, end - start);
  }
  ASSERT_EQ(report.find("sha256"), std::string::npos);
  WriteAll(m_dir / "report.json", report);
  const Outcome reverted = Rpad("revert sales.json --from report.json --report json");
  EXPECT_EQ(reverted.m_status, 0) << reverted.m_err << report.substr(report.find("\"save\""), 300);
  EXPECT_TRUE(Json::Parse(reverted.m_out)["identical"].IsNull());
  EXPECT_TRUE(Sample() == m_original);
}

} // namespace
} // namespace replacetest
