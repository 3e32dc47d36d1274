// gen_repo: writes a synthetic repository file of a given size, the same for
// the same options and seed. Used by the benchmarks and for trying rpadmin on
// large repositories.

#include "host/expr/ExprText.h"
#include "host/model/ACRepository.h"
#include "host/model/ErrorMessage.h"
#include "host/store/RepositoryFile.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

// Turns the command line into options, builds a repository in memory from them and saves it in one
// call at the end. Generator first makes the physical tables, keeping them by index in m_tables
// and their columns by quoted name in m_columns. The logical pass then writes expressions as text
// and has them parsed, with names resolved through m_columns. Both passes draw from one Random, so
// adding, dropping or reordering a draw changes what is generated after it.
constexpr std::string_view kUsage = R"(usage: gen_repo [options] -o FILE

Writes a synthetic repository file: databases with one schema each, tables
with columns and joins, business models with logical tables, each fed by
sources that map every logical column to an expression over the columns of
joined tables, some with a filter. The same options and seed give the same
file.

options:
  -o, --output FILE      the file to write (required)
  --size MB              scale tables and logical tables to about MB megabytes
  --seed N               random seed (default 1)
  --databases N          databases (default 2)
  --tables N             physical tables in all (default 200)
  --columns N            columns per table (default 12)
  --joins N              joins from each table to earlier ones (default 2)
  --models N             business models (default 2)
  --logical-tables N     logical tables in all (default 40)
  --sources N            sources per logical table (default 3)
  --mappings N           logical columns, and mappings, per source (default 10)
  --filters PERCENT      share of sources with a filter (default 30)
  --moved-schema NAME    a second schema NAME in each database, holding copies
                         of some of the database's tables (--moved), with the
                         same columns and the same joins: a schema a migration
                         moves to, which no source reads yet
  --moved PERCENT        share of the tables copied there (default 50)
  -q, --quiet            no progress (shown on standard error when it is a
                         terminal: each step, its count and its time)
  -h, --help             this text
)";

// The defaults are repeated in kUsage, so change both together. A sizeMb of 0 means no scaling,
// and an empty movedSchema means no copies. Generator divides by databases and takes column 0 as
// the ID, so main keeps databases and columns at 1 or more.
struct Options {
  std::string output;
  double sizeMb = 0;
  uint64_t seed = 1;
  uint32_t databases = 2;
  uint32_t tables = 200;
  uint32_t columns = 12;
  uint32_t joins = 2;
  uint32_t models = 2;
  uint32_t logicalTables = 40;
  uint32_t sources = 3;
  uint32_t mappings = 10;
  uint32_t filters = 30;
  std::string movedSchema;
  uint32_t moved = 50;
};

// Progress on standard error when it is a terminal: the step, how far it
// is and the time spent, redrawn in place; each step ends on a line of its
// own with its time.
class StepLine {
public:
  explicit StepLine(bool shown) : m_shown(shown) {}

  // Must come before Advance and Finish, which use the step name and start time set here. A total
  // of 0 shows the elapsed time without a count.
  void Start(std::string step, uint64_t total) {
    m_step = std::move(step);
    m_total = total;
    m_start = Clock::now();
    // Going back to the clock's epoch makes the last drawing look long past, so that Advance(0) is
    // not held back by the 100 ms limit.
    m_drawn = Clock::time_point();
    Advance(0);
  }
  void Advance(uint64_t done) {
    const Clock::time_point now = Clock::now();
    // Callers report each item; redrawing at most about ten times a second keeps the terminal
    // output from slowing the work.
    if (!m_shown || now - m_drawn < std::chrono::milliseconds(100))
      return;
    m_drawn = now;
    if (m_total > 0)
      std::fprintf(stderr, "\r%s: %llu of %llu, %.1f s\033[K", m_step.c_str(),
                   static_cast<unsigned long long>(done), static_cast<unsigned long long>(m_total),
                   Seconds());
    else
      std::fprintf(stderr, "\r%s ... %.1f s\033[K", m_step.c_str(), Seconds());
    std::fflush(stderr);
  }
  void Finish(const std::string& what) {
    if (m_shown)
      std::fprintf(stderr, "\r%s: %s in %.1f s\033[K\n", m_step.c_str(), what.c_str(), Seconds());
  }

private:
  using Clock = std::chrono::steady_clock;
  double Seconds() const { return std::chrono::duration<double>(Clock::now() - m_start).count(); }

  bool m_shown;
  std::string m_step;
  uint64_t m_total = 0;
  Clock::time_point m_start, m_drawn;
};

// A small, fully specified generator, so files are the same on every
// platform (standard distributions are not).
class Random {
public:
  // The multiplier is odd, so different seeds give different starting states modulo 2^64.
  explicit Random(uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 1) {}
  // The splitmix64 step: the state advances by a fixed odd constant, and the shifts and
  // multiplications mix a copy of it. Unsigned wraparound is part of the algorithm.
  uint64_t Next() {
    uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number in [0, n). For n == 0 it returns 0 without a draw, so callers must check for an empty
  // list themselves before using the result as an index.
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(Next() % n); }

private:
  uint64_t m_state;
};

// The file size the options give, roughly, in bytes (calibrated on output).
double EstimateBytes(const Options& o) {
  // With the defaults a table counts 140 + 744 + 300 = 1184 bytes and a source 260 + 120 + 1180 +
  // 27 = 1587, so a logical table counts 120 + 450 + 3 * 1587 = 5331. The whole is 0.945 * (200 *
  // 1184 + 40 * 5331), about 425 kB.
  double perTable = 140 + o.columns * 62.0 + o.joins * 150.0;
  double perSource = 260 + 3 * 40.0 + o.mappings * 118.0 + o.filters / 100.0 * 90;
  double perLogical = 120 + o.mappings * 45.0 + o.sources * perSource;
  return 0.945 * (o.tables * perTable + o.logicalTables * perLogical);
}

// Pads with zeros on the left and keeps longer numbers whole: 7 at width 2 gives "07", 123 gives
// "123".
std::string Number(uint32_t n, int width) {
  std::string s = std::to_string(n);
  // The comparison guards the subtraction, which is unsigned and would wrap to a huge length for a
  // number wider than the field.
  return std::string(s.size() < static_cast<size_t>(width) ? width - s.size() : 0, '0') + s;
}

// The first entry is the type of the ID columns. The count of 8 is written out where the array is
// indexed, in BuildPhysical and BuildModels, and must change with it.
const char* const kTypes[] = {"INTEGER", "VARCHAR(40)", "DECIMAL(12,2)", "DATE",
                              "DOUBLE",  "VARCHAR(10)", "BIGINT",        "TIMESTAMP"};

class Generator {
public:
  // Keeps references to the options and the step line, so both must outlive the generator.
  Generator(const Options& o, StepLine& steps) : m_o(o), m_random(o.seed), m_steps(steps) {}

  // The order matters: BuildMoved and BuildModels both read the tables that BuildPhysical leaves
  // in m_tables.
  void Run(ACRepository& r) {
    m_steps.Start("physical tables", m_o.tables);
    BuildPhysical(r);
    m_steps.Finish(std::to_string(m_o.tables) + " made");
    if (!m_o.movedSchema.empty())
      BuildMoved(r);
    m_steps.Start("logical tables", m_o.logicalTables);
    BuildModels(r);
    m_steps.Finish(std::to_string(m_o.logicalTables) + " made");
  }

private:
  struct Table {
    Ref<ATable> m_table;
    std::string m_name; // quoted qualified name
    // Indexes into m_tables of the tables joined to this one, in either direction and without
    // repeats.
    std::vector<uint32_t> m_neighbours;
  };

  void BuildPhysical(ACRepository& r) {
    std::vector<Ref<ASchema>> schemas;
    std::vector<std::string> prefixes;
    for (uint32_t d = 0; d < m_o.databases; ++d) {
      std::string name = "DB_" + Number(d + 1, 2);
      auto db = r.AddDatabase(CString::FromUtf8(name));
      schemas.push_back(r.AddSchema(db, u"dbo"));
      prefixes.push_back("\"" + name + "\".\"dbo\".");
    }
    std::vector<std::vector<uint32_t>> byDatabase(m_o.databases);
    for (uint32_t t = 0; t < m_o.tables; ++t) {
      m_steps.Advance(t);
      // Tables go round the databases in turn: with two databases, t = 5 is TABLE_000006 in DB_02.
      // BuildMoved relies on this when it takes t / databases as the position within a database.
      uint32_t d = t % m_o.databases;
      std::string name = "TABLE_" + Number(t + 1, 6);
      Table table;
      table.m_table = r.AddTable(schemas[d], CString::FromUtf8(name));
      table.m_name = prefixes[d] + "\"" + name + "\"";
      for (uint32_t c = 0; c < m_o.columns; ++c) {
        std::string column = c == 0 ? "ID" : "COLUMN_" + Number(c, 2);
        auto col = r.AddColumn(table.m_table, CString::FromUtf8(column),
                               CString::FromUtf8(kTypes[c == 0 ? 0 : m_random.Below(8)]));
        // The key has to match the text Column() builds, quotes included, or the resolver in
        // BuildModels will not find the column.
        m_columns.emplace(table.m_name + ".\"" + column + "\"", col->GetID());
      }
      // Joins to earlier tables of the same database: a foreign key column
      // of this table to the other's ID.
      auto& earlier = byDatabase[d];
      // The number of joins is a number of tries: a table drawn twice uses one up without a join.
      // The first table of a database has none, and the second at most one.
      for (uint32_t j = 0; j < m_o.joins && !earlier.empty(); ++j) {
        uint32_t other = earlier[m_random.Below(static_cast<uint32_t>(earlier.size()))];
        if (std::find(table.m_neighbours.begin(), table.m_neighbours.end(), other) !=
            table.m_neighbours.end())
          continue;
        const auto& from = table.m_table->GetColumns();
        // With one column there is only the ID, which is not used as a foreign key, so the table
        // stays without joins.
        if (from.Size() < 2)
          break;
        // Skips the ID at index 0: with 12 columns the draw is 0 to 10 and the index 1 to 11.
        auto fk = *(from.begin() + 1 + m_random.Below(static_cast<uint32_t>(from.Size() - 1)));
        r.AddJoin(fk, *m_tables[other].m_table->GetColumns().begin());
        table.m_neighbours.push_back(other);
        // The other table is already in m_tables, while this one is not yet; t is the index it
        // gets below.
        m_tables[other].m_neighbours.push_back(t);
      }
      // Added after the joins are drawn, so a table cannot be joined to itself.
      earlier.push_back(t);
      m_tables.push_back(std::move(table));
    }
  }

  // Copies of every table t that falls in the share (evenly spread, no
  // random draw, so the rest of the file is as without the option), each
  // joined as its original is, to the originals.
  void BuildMoved(ACRepository& r) {
    std::vector<Ref<ASchema>> schemas;
    for (uint32_t d = 0; d < m_o.databases; ++d) {
      // Found again by the name BuildPhysical gave it, so the two name patterns must stay the
      // same.
      Ref<ADatabase> db{
          Ref<ARpObject>(r.FindChild(nullptr, CString::FromUtf8("DB_" + Number(d + 1, 2))))};
      schemas.push_back(r.AddSchema(db, CString::FromUtf8(m_o.movedSchema)));
    }
    const uint64_t share = std::min(m_o.moved, 100u);
    for (uint32_t t = 0; t < m_tables.size(); ++t) {
      // Counted within the table's database, so that every database gets its share.
      const uint64_t k = t / m_o.databases;
      // A table is copied when the running total share * k / 100 reaches a new whole number. At 30
      // percent, k = 3 goes from 90 / 100 = 0 to 120 / 100 = 1 and is copied, as are 6 and 9:
      // three of the first ten.
      if (k * share / 100 == (k + 1) * share / 100)
        continue;
      const Ref<ATable>& original = m_tables[t].m_table;
      // The copy enters neither m_tables nor m_columns, which keeps BuildModels from drawing it or
      // resolving a name to it.
      Ref<ATable> copy = r.AddTable(schemas[t % m_o.databases], original->GetName());
      for (const Ref<AColumn>& column : original->GetColumns())
        r.AddColumn(copy, column->GetName(), column->GetDataType());
      auto counterpart = [&](const Ref<AColumn>& column) {
        return Ref<AColumn>{Ref<ARpObject>(r.FindChild(copy.Get(), column->GetName()))};
      };
      const auto joins = r.GetJoinsOf(original->GetID());
      // Copied out first because the loop adds joins to the repository while it walks these.
      const std::vector<Ref<APhysicalJoin>> held(joins.begin(), joins.end());
      for (const Ref<APhysicalJoin>& join : held) {
        const Ref<AColumn> from = join->GetFromColumn(), to = join->GetToColumn();
        // The original may be at either end of the join; the copy's column of the same name takes
        // its place at that end, and the other end stays as it is.
        if (from->GetParent() == original.Get())
          r.AddJoin(counterpart(from), to);
        else
          r.AddJoin(from, counterpart(to));
      }
    }
  }

  std::string Column(uint32_t table) {
    uint32_t c = m_random.Below(m_o.columns);
    std::string column = c == 0 ? "ID" : "COLUMN_" + Number(c, 2);
    return m_tables[table].m_name + ".\"" + column + "\"";
  }

  // The shape follows from i, while the columns are drawn: each pick takes one draw for the table
  // and one for the column. The list of tables must not be empty.
  std::string MappingText(uint32_t i, const std::vector<uint32_t>& tables) {
    auto pick = [&] {
      return Column(tables[m_random.Below(static_cast<uint32_t>(tables.size()))]);
    };
    switch (i % 6) {
    case 0:
      return pick();
    case 1:
      return pick() + " * 2";
    case 2:
      return "UPPER(" + pick() + ")";
    case 3:
      return "CAST(" + pick() + " AS VARCHAR(20))";
    case 4:
      return pick() + " || '-' || " + pick();
    default:
      return "CASE WHEN " + pick() + " IS NULL THEN 0 ELSE 1 END";
    }
  }

  void BuildModels(ACRepository& r) {
    std::vector<Ref<ABusinessModel>> models;
    for (uint32_t m = 0; m < m_o.models; ++m)
      models.push_back(r.AddBusinessModel(CString::FromUtf8("Model " + Number(m + 1, 2))));
    ExprParser parser;
    ExprResolver resolve = [this](const ExprReference& ref) {
      auto it = m_columns.find(std::string(ref.text));
      return it == m_columns.end() ? VoidID() : it->second;
    };
    // Without physical tables there is nothing to draw a base from, so no logical tables are made.
    for (uint32_t l = 0; l < m_o.logicalTables && !models.empty() && !m_tables.empty(); ++l) {
      m_steps.Advance(l);
      auto table = r.AddLogicalTable(models[l % models.size()],
                                     CString::FromUtf8("Logical Table " + Number(l + 1, 5)));
      std::vector<Ref<AAttribute>> attributes;
      for (uint32_t c = 0; c < m_o.mappings; ++c) {
        auto attribute = r.AddAttribute(table, CString::FromUtf8("Column " + Number(c + 1, 3)));
        // Leaves every third column without a definition, and so without a stored data type: of
        // ten columns, those at c = 2, 5 and 8.
        if (c % 3 != 2) {
          Ref<AAttributeDefn> defn = r.CreateObject(TypeCode::AttributeDefn);
          defn->SetAttribute(attribute);
          defn->SetDataTypeExpr(ParseDataType(kTypes[c % 8]));
        }
        attributes.push_back(attribute);
      }
      for (uint32_t s = 0; s < m_o.sources; ++s) {
        auto source = r.AddSource(table, CString::FromUtf8("LTS " + Number(s + 1, 2)));
        // A base table and up to two of its join neighbours.
        uint32_t base = m_random.Below(static_cast<uint32_t>(m_tables.size()));
        std::vector<uint32_t> tables{base};
        // Neighbours are taken in the order they were recorded, the table's own joins to earlier
        // tables before those from later ones.
        for (uint32_t n : m_tables[base].m_neighbours)
          if (tables.size() < 3)
            tables.push_back(n);
        SourceDefinition def;
        for (uint32_t t : tables)
          def.GetJoinGraph().AddNode(m_tables[t].m_table->GetID());
        for (uint32_t c = 0; c < m_o.mappings; ++c) {
          ColumnMapping mapping;
          mapping.first.AppendObject(attributes[c]->GetID());
          // Adding s shifts the shape from source to source: the column at c = 1 is a product in
          // the first, UPPER in the second and a CAST in the third.
          parser.Parse(MappingText(c + s, tables), resolve, mapping.second);
          def.GetColumnMappings().push_back(std::move(mapping));
        }
        // The draw is 0 to 99, so 0 percent gives no filters and 100 gives one to each source;
        // between them the share is met only roughly.
        if (m_random.Below(100) < m_o.filters) {
          std::string filter =
              m_random.Below(2) ? Column(base) + " = 'OPEN'" : Column(base) + " BETWEEN 1 AND 100";
          parser.Parse(filter, resolve, def.GetFilter());
        }
        source->SetSourceDefinition(def);
      }
    }
  }

  const Options& m_o;
  Random m_random;
  StepLine& m_steps;
  std::vector<Table> m_tables;
  std::unordered_map<std::string, VoidID> m_columns;
};

// Accepts plain decimal digits that fill the whole text. An empty text, a sign, trailing
// characters as in "12a" or a value beyond 64 bits gives false.
bool ParseNumber(std::string_view text, uint64_t& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Returns the exit status for bad usage, 2, for main to pass on; failures while building or saving
// give 1.
int Usage(const std::string& message) {
  std::cerr << "gen_repo: " << message << "\n(see gen_repo --help)\n";
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  Options o;
  bool tablesGiven = false, logicalGiven = false, quiet = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "-q" || arg == "--quiet") {
      quiet = true;
      continue;
    }
    // The options from here on take a value, so a last argument that gets this far is either
    // unknown or lacks one.
    if (i + 1 >= argc)
      return Usage("unknown option or missing value: " + std::string(arg));
    std::string_view value = argv[++i];
    if (arg == "-o" || arg == "--output") {
      o.output = value;
      continue;
    }
    if (arg == "--moved-schema") {
      o.movedSchema = value;
      continue;
    }
    if (arg == "--size") {
      char* end = nullptr;
      o.sizeMb = std::strtod(std::string(value).c_str(), &end);
      if (o.sizeMb <= 0)
        return Usage("--size takes a positive number of megabytes");
      continue;
    }
    uint64_t n = 0;
    // The limit makes the cast to 32 bits below lossless. It applies to the seed as well.
    if (!ParseNumber(value, n) || n > 100'000'000)
      return Usage("bad number for " + std::string(arg) + ": " + std::string(value));
    auto v = static_cast<uint32_t>(n);
    if (arg == "--seed")
      o.seed = n;
    else if (arg == "--databases")
      o.databases = std::max(v, 1u);
    else if (arg == "--tables")
      o.tables = v, tablesGiven = true;
    else if (arg == "--columns")
      o.columns = std::max(v, 1u);
    else if (arg == "--joins")
      o.joins = v;
    else if (arg == "--models")
      o.models = std::max(v, 1u);
    else if (arg == "--logical-tables")
      o.logicalTables = v, logicalGiven = true;
    else if (arg == "--sources")
      o.sources = v;
    else if (arg == "--mappings")
      o.mappings = v;
    else if (arg == "--filters")
      o.filters = std::min(v, 100u);
    else if (arg == "--moved")
      o.moved = std::min(v, 100u);
    else
      return Usage("unknown option " + std::string(arg));
  }
  if (o.output.empty())
    return Usage("no output file (-o FILE)");
  // Done after the loop, so that --size works with the final options wherever it stands on the
  // command line. With the defaults, --size 10 gives a factor of about 23.5, hence 4702 tables and
  // 940 logical tables. A count given explicitly is left alone.
  if (o.sizeMb > 0) {
    double scale = o.sizeMb * 1e6 / EstimateBytes(o);
    if (!tablesGiven)
      o.tables = std::max(1u, static_cast<uint32_t>(o.tables * scale));
    if (!logicalGiven)
      o.logicalTables = std::max(1u, static_cast<uint32_t>(o.logicalTables * scale));
  }
  try {
    StepLine steps(!quiet && ::isatty(STDERR_FILENO));
    ACRepository repository;
    Generator(o, steps).Run(repository);
    steps.Start("writing " + o.output, 0);
    RepositoryFile::Save(repository, o.output);
    struct stat st {};
    // The text shown if the size cannot be read; that does not make the run fail.
    char size[32] = "written";
    if (::stat(o.output.c_str(), &st) == 0)
      std::snprintf(size, sizeof size, "%.1f MiB written",
                    static_cast<double>(st.st_size) / (1u << 20));
    steps.Finish(size);
  } catch (const std::exception& e) {
    std::cerr << "gen_repo: " << e.what() << "\n";
    return 1;
  } catch (const ErrorMessage& e) {
    std::cerr << "gen_repo: " << e.GetText() << "\n";
    return 1;
  }
  return 0;
}
