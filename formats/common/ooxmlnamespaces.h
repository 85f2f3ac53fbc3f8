#ifndef OOXMLNAMESPACES_H
#define OOXMLNAMESPACES_H

#include <string_view>

// The XML namespaces that more than one Office Open XML reader looks for, in
// their transitional and strict forms.
namespace formats::ooxml {

inline constexpr std::string_view drawingNamespace("http://schemas.openxmlformats.org/drawingml/2006/main");
inline constexpr std::string_view drawingStrictNamespace("http://purl.oclc.org/ooxml/drawingml/main");
inline constexpr std::string_view diagramNamespace("http://schemas.openxmlformats.org/drawingml/2006/diagram");
inline constexpr std::string_view diagramStrictNamespace("http://purl.oclc.org/ooxml/drawingml/diagram");
inline constexpr std::string_view compatibilityNamespace(
    "http://schemas.openxmlformats.org/markup-compatibility/2006");

} // namespace formats::ooxml

#endif
