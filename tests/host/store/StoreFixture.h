#ifndef TESTS_HOST_STORE_STOREFIXTURE_H
#define TESTS_HOST_STORE_STOREFIXTURE_H

#include <string_view>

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

#endif
