#ifndef TESTS_SUPPORT_GENERATEDREPOSITORY_H
#define TESTS_SUPPORT_GENERATEDREPOSITORY_H

// A repository made by gen_repo (the target's RPADMIN_GEN_REPO), larger and
// more varied than the sample, and a column replacement that rewrites the
// sources reading one of its columns, for tests of whole runs.

#include "app/WizardDrivers.h"
#include "host/model/ACRepository.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

/// Writes the generated repository to `path` (a few dozen tables, one
/// model); throws when gen_repo fails.
inline void WriteGeneratedRepository(const std::filesystem::path& path) {
  const std::string command = std::string("'") + RPADMIN_GEN_REPO +
                              "' --seed 5 --databases 1 --tables 30 --models 1 "
                              "--logical-tables 6 --sources 3 -o '" +
                              path.string() + "' > /dev/null";
  if (std::system(command.c_str()) != 0)
    throw std::runtime_error("gen_repo failed: " + command);
}

/// Replace a physical column a mapping reads by another column of its table
/// of another data type (so that logical column types change too), in every
/// source that can take it: the first such pair in file order after `skip`
/// others.
inline ReplaceRequest MappedColumnReplacement(const ACRepository& repository, int skip = 0) {
  auto partsOf = [](const ARpObject* object) {
    GivenName name;
    std::vector<CString> parts;
    for (; object; object = object->GetParent())
      parts.insert(parts.begin(), object->GetName());
    name.m_parts = parts;
    for (const CString& part : parts)
      name.m_text += (name.m_text.empty() ? "" : ".") + part.ToUtf8();
    return name;
  };
  ObjectVector models;
  repository.GetTopLevelObjects(ACRepository::BusinessLayer, models, false);
  for (const Ref<ARpObject>& model : models)
    for (const Ref<ALogicalTable>& table : Ref<ABusinessModel>(model)->GetLogicalTables())
      for (const Ref<ALogicalTableSource>& source : table->GetSources())
        for (const ColumnMapping& mapping : source->PeekSourceDefinition().GetColumnMappings()) {
          VoidIDCollector collector;
          mapping.second.Accept(collector);
          for (VoidID id : collector.GetVoidIDs()) {
            const ARpObject* found = repository.GetGateway()->Find(id);
            const auto* column = dynamic_cast<const AColumn*>(found);
            if (!column)
              continue;
            for (const Ref<AColumn>& other : column->GetTable()->GetColumns())
              if (other.Get() != column && other->GetDataType() != column->GetDataType() &&
                  skip-- == 0) {
                ReplaceRequest request;
                request.m_mode = ColumnMode;
                request.m_old = partsOf(column);
                request.m_new = partsOf(other.Get());
                return request;
              }
          }
        }
  throw std::runtime_error("no mapped column with a partner in the generated repository");
}

#endif
