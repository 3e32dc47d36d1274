/*
 * Supplies test input for a JSON repository format: a small hand-written document, a generator for
 * a large one, and a reader that returns a file's bytes. The two texts share one shape: physical
 * databases, then joins that name columns by their path, then models whose sources point back to
 * physical tables. Both start at the opening brace and end with a single newline, so spaces and
 * line breaks are part of the data.
 */
#ifndef TESTS_HOST_STORE_STOREFIXTURE_H
#define TESTS_HOST_STORE_STOREFIXTURE_H

#include "support/ScratchDirectory.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

// The whole content of a file.
inline std::string ReadAll(const std::string& path) {
  // Binary mode keeps line ends as they are on disk, so a comparison of texts sees a changed line
  // end instead of having it translated away.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  // Copies the stream buffer whole, without splitting at white space. A file that cannot be opened
  // yields no characters, so the caller gets an empty string, just as for an empty file.
  s << in.rdbuf();
  return s.str();
}

// A small repository file in canonical form: every kind of table and column,
// names that need escaping, a join, logical columns with and without types, a
// source with a filter and one without mappings.
inline constexpr std::string_view kCanonicalRepository = R"json({
  "format": "rpadmin-repository",
  "version": 1,
  "physical": [
    {
      "database": "Sales",
      "schemas": [
        {
          "schema": "dbo",
          "tables": [
            {
              "table": "ORDERS", "kind": "table",
              "columns": [
                {"column": "ORDER_ID", "type": "INTEGER"},
                {"column": "CUST_ID", "type": "INTEGER"},
                {"column": "STATUS", "type": "VARCHAR(10)"},
                {"column": "AMOUNT", "type": "DOUBLE"},
                {"column": "NET", "kind": "derived", "type": "DOUBLE"}
              ]
            },
            {
              "table": "CUSTOMERS", "kind": "table",
              "columns": [
                {"column": "CUST_ID", "type": "INTEGER"},
                {"column": "NAME \"full\"", "type": "VARCHAR(50)"}
              ]
            },
            {
              "table": "Café", "kind": "view",
              "columns": [
                {"column": "ID", "type": "INTEGER"}
              ]
            },
            {
              "table": "ORDERS_A", "kind": "alias",
              "columns": [
                {"column": "ORDER_ID", "kind": "alias", "type": "INTEGER"}
              ]
            },
            {
              "table": "EMPTY", "kind": "select",
              "columns": []
            }
          ]
        }
      ]
    }
  ],
  "joins": [
    {"from": ["Sales", "dbo", "ORDERS", "CUST_ID"], "to": ["Sales", "dbo", "CUSTOMERS", "CUST_ID"]}
  ],
  "models": [
    {
      "model": "Sales",
      "tables": [
        {
          "table": "Orders",
          "columns": [
            {"column": "Amount", "type": "DOUBLE"},
            {"column": "Customer"},
            {"column": "Untyped", "type": ""}
          ],
          "sources": [
            {
              "source": "ORDERS",
              "tables": [
                ["Sales", "dbo", "ORDERS"],
                ["Sales", "dbo", "CUSTOMERS"]
              ],
              "mappings": [
                {"column": "Amount", "expr": "\"Sales\".\"dbo\".\"ORDERS\".\"AMOUNT\" * 1.0"},
                {"column": "Customer", "expr": "\"Sales\".\"dbo\".\"CUSTOMERS\".\"NAME \"\"full\"\"\""}
              ],
              "filter": "\"Sales\".\"dbo\".\"ORDERS\".\"STATUS\" = 'OPEN'"
            },
            {
              "source": "EMPTY",
              "tables": [],
              "mappings": []
            }
          ]
        }
      ]
    }
  ]
}
)json";

// A canonical text large enough that saving renders names, joins, tables and
// logical tables in many parallel chunks, with chunk boundaries inside and
// across schemas, databases and models.
inline std::string LargeCanonicalText() {
  std::string t = "{\n  \"format\": \"rpadmin-repository\",\n  \"version\": 1,\n";
  // Gives the three quoted path parts without brackets, so the caller can append the column:
  // table(1, 0, 7) yields "D1", "s0", "T7".
  auto table = [](int d, int s, int i) {
    return "\"D" + std::to_string(d) + "\", \"s" + std::to_string(s) + "\", \"T" +
           std::to_string(i) + "\"";
  };
  t += "  \"physical\": [";
  for (int d = 0; d < 2; ++d) {
    // The comma goes before every entry but the first, so no list ends in one. The std::string
    // wrapper is needed because two char pointers cannot be added.
    t += std::string(d ? "," : "") + "\n    {\n      \"database\": \"D" + std::to_string(d) +
         "\",\n      \"schemas\": [";
    for (int s = 0; s < 2; ++s) {
      t += std::string(s ? "," : "") + "\n        {\n          \"schema\": \"s" +
           std::to_string(s) + "\",\n          \"tables\": [";
      // Two databases with two schemas of 1500 tables make 6000 physical tables. Column B "q" has
      // quotation marks in its name and no type.
      for (int i = 0; i < 1500; ++i)
        t += std::string(i ? "," : "") + "\n            {\n              \"table\": \"T" +
             std::to_string(i) +
             "\", \"kind\": \"table\",\n              \"columns\": [\n"
             "                {\"column\": \"A\", \"type\": \"INTEGER\"},\n"
             "                {\"column\": \"B \\\"q\\\"\"}\n              ]\n            }";
      t += "\n          ]\n        }";
    }
    t += "\n      ]\n    }";
  }
  t += "\n  ],\n  \"joins\": [";
  // Joins run from schema s0 of one database to schema s1 of the other: i = 1 links D1.s0.T1 to
  // D0.s1.T7. The pattern repeats after 1500 entries, so i = 1501 gives the same join again.
  for (int i = 0; i < 20000; ++i)
    t += std::string(i ? "," : "") + "\n    {\"from\": [" + table(i % 2, 0, i % 1500) +
         ", \"A\"], \"to\": [" + table(1 - i % 2, 1, (i * 7) % 1500) + ", \"A\"]}";
  t += "\n  ],\n  \"models\": [";
  for (int m = 0; m < 2; ++m) {
    t += std::string(m ? "," : "") + "\n    {\n      \"model\": \"M" + std::to_string(m) +
         "\",\n      \"tables\": [";
    for (int i = 0; i < 1000; ++i) {
      // Two levels of quoting meet here: the backslashes escape the marks for JSON, and the marks
      // themselves quote identifiers in the expression. The marks inside B "q" are also doubled,
      // so the decoded filter ends in "B ""q""" IS NULL. Both models use T0 to T999 of D1.s0,
      // which lie within the 1500 tables written above.
      const std::string name = "\\\"D1\\\".\\\"s0\\\".\\\"T" + std::to_string(i) + "\\\"";
      t += std::string(i ? "," : "") + "\n        {\n          \"table\": \"L" + std::to_string(i) +
           "\",\n          \"columns\": [\n            {\"column\": \"X\", \"type\": "
           "\"INTEGER\"}\n          ],\n          \"sources\": [\n            {\n"
           "              \"source\": \"S\",\n              \"tables\": [\n"
           "                [\"D1\", \"s0\", \"T" +
           std::to_string(i) +
           "\"]\n              ],\n              \"mappings\": [\n"
           "                {\"column\": \"X\", \"expr\": \"" +
           name + ".\\\"A\\\" + 1\"}\n              ],\n              \"filter\": \"" + name +
           ".\\\"B \\\"\\\"q\\\"\\\"\\\" IS NULL\"\n            }\n          ]\n        }";
    }
    t += "\n      ]\n    }";
  }
  t += "\n  ]\n}\n";
  return t;
}

#endif
