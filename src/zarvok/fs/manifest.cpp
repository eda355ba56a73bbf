// The launch manifest "velmo.xml": named file systems, each a list of loaders, and the client window's figures.
#include "zarvok/fs/manifest.hpp"

#include <fstream>
#include <functional>
#include <limits>
#include <pugixml.hpp>
#include <sstream>

#include "base/strings.hpp"
#include "platform/file_io.hpp"
#include "zarvok/formats/reader.hpp"

namespace zarvok::fs {
namespace {

std::string_view local_name(std::string_view name) {
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The value of an attribute without a namespace prefix.
std::optional<std::string_view> attribute(const pugi::xml_node& node, std::string_view name) {
  for (auto a = node.first_attribute(); a; a = a.next_attribute()) {
    if (std::string_view(a.name()) == name) return std::string_view(a.value());
  }
  return std::nullopt;
}

// An optional "+", then digits only, within the type's range.
template <class T>
std::optional<T> parse_unsigned(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  return base::parse_uint<T>(s);
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = s.find(from, at)) != std::string::npos) {
    s.replace(at, from.size(), to);
    at += to.size();
  }
}

std::string lossy(std::string_view s) {
  return formats::utf8_lossy({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

}  // namespace

FsResult<ResourceManifest> parse_manifest(std::string_view text, std::string_view path_for_messages,
                                          std::string_view work_dir, std::string_view doc_dir) {
  pugi::xml_document doc;
  // Document type declarations are kept as nodes so that their presence can be refused.
  const auto parsed =
      doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_utf8);
  if (!parsed)
    return fs_error(
        FsError::of(FsError::Kind::MalformedManifest, std::string(path_for_messages), {}, 0, parsed.description()));

  ResourceManifest manifest;
  std::string current;
  std::optional<std::string> doctype_error;
  const std::string work = lossy(work_dir), docs = lossy(doc_dir);

  struct Walker : pugi::xml_tree_walker {
    std::function<bool(pugi::xml_node&)> visit;
    bool for_each(pugi::xml_node& node) override { return visit(node); }
  } walker;
  walker.visit = [&](pugi::xml_node& node) {
    if (node.type() == pugi::node_doctype) {
      doctype_error = "document type declarations are not allowed";
      return false;
    }
    if (node.type() != pugi::node_element) return true;
    const std::string_view name = local_name(node.name());
    if (name == "filesystem") {
      current = std::string(attribute(node, "name").value_or(""));
    } else if (name == "loader") {
      if (current.empty()) return true;
      LoaderSpec spec;
      spec.kind = std::string(attribute(node, "name").value_or(""));
      spec.opener = std::string(attribute(node, "opener").value_or(""));
      std::string root(attribute(node, "root").value_or(""));
      replace_all(root, "%WORK_DIR%", work);
      replace_all(root, "%DOC_DIR%", docs);
      // Separators of either kind become this platform's.
      for (auto& c : root)
        if (c == '\\') c = '/';
      spec.root = std::move(root);
      spec.depth = parse_unsigned<std::uint64_t>(attribute(node, "depth").value_or("")).value_or(0);
      manifest.filesystems[current].push_back(std::move(spec));
    } else if (name == "client") {
      if (auto title = attribute(node, "Title"); title && !title->empty()) manifest.title = std::string(*title);
      if (auto w = parse_unsigned<std::uint32_t>(attribute(node, "WindowClientWidth").value_or("")))
        manifest.window_width = *w;
      if (auto h = parse_unsigned<std::uint32_t>(attribute(node, "WindowClientHeight").value_or("")))
        manifest.window_height = *h;
    }
    return true;
  };
  doc.traverse(walker);
  if (doctype_error)
    return fs_error(
        FsError::of(FsError::Kind::MalformedManifest, std::string(path_for_messages), {}, 0, *doctype_error));
  return manifest;
}

FsResult<ResourceManifest> read_manifest(const std::filesystem::path& path, std::string_view work_dir,
                                         std::string_view doc_dir) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fs_error(FsError::io(path.string(), platform::error_text(errno)));
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return fs_error(FsError::io(path.string(), "read failed"));
  const std::string text = buffer.str();
  if (!formats::utf8_valid({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}))
    return fs_error(FsError::of(FsError::Kind::NotUtf8, path.string()));
  return parse_manifest(text, path.string(), work_dir, doc_dir);
}

}  // namespace zarvok::fs
