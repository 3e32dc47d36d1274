#ifndef HOST_EXPR_DATATYPEINFO_H
#define HOST_EXPR_DATATYPEINFO_H

#include <cstdint>
#include <string>
#include <string_view>

/// A data type of the text form NAME, NAME(n) or NAME(p,s): one of a fixed
/// set of type names with its optional length, or precision and scale. Names
/// are read ignoring case and written upper case, with no spaces.
class DataTypeInfo {
public:
  enum class Family : uint8_t {
    Integer,     ///< TINYINT SMALLINT INT INTEGER BIGINT
    Exact,       ///< DECIMAL NUMERIC
    Approximate, ///< DOUBLE FLOAT REAL
    String,      ///< CHAR VARCHAR NCHAR NVARCHAR LONGVARCHAR TEXT CLOB
    Date,        ///< DATE
    Time,        ///< TIME
    Timestamp,   ///< TIMESTAMP DATETIME
    Boolean,     ///< BOOLEAN BIT
    Binary,      ///< BINARY VARBINARY LONGVARBINARY BLOB
    Interval,    ///< INTERVAL: a span of time, as INTERVAL '1' DAY gives
  };
  static constexpr int32_t kNone = -1;

  /// Parses a whole data type text; throws ExprSyntaxError with the offset of
  /// the fault.
  static DataTypeInfo Parse(std::string_view text);
  /// Parses the data type that starts at `pos` of `text` (spaces before it
  /// skipped) and moves `pos` past it; throws ExprSyntaxError with offsets in
  /// `text`.
  static DataTypeInfo ParseAt(std::string_view text, size_t& pos);
  /// The type named `name` (a known name, upper case), with the given
  /// parameters; throws std::invalid_argument for an unknown name.
  static DataTypeInfo Make(std::string_view name, int32_t first = kNone, int32_t second = kNone);

  std::string_view GetName() const;
  Family GetFamily() const;
  /// Length, or precision; kNone when not given.
  int32_t GetLength() const { return m_first; }
  /// Scale; kNone when not given.
  int32_t GetScale() const { return m_second; }
  bool IsNumeric() const {
    Family f = GetFamily();
    return f == Family::Integer || f == Family::Exact || f == Family::Approximate;
  }
  bool IsString() const { return GetFamily() == Family::String; }

  /// The canonical text: "VARCHAR(10)", "DECIMAL(10,2)", "INTEGER".
  std::string ToText() const;
  void AppendText(std::string& out) const;

  friend bool operator==(const DataTypeInfo&, const DataTypeInfo&) = default;

private:
  DataTypeInfo(uint8_t name, int32_t first, int32_t second)
      : m_name(name), m_first(first), m_second(second) {}

  uint8_t m_name;
  int32_t m_first;
  int32_t m_second;
};

#endif
