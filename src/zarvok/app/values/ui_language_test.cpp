#include "zarvok/app/values/ui_language.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zarvok::app {
namespace {

// Restores the interface language when a test ends.
struct LanguageGuard {
  ~LanguageGuard() { set_ui_language("pt-br"); }
};

std::vector<std::string> args(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

std::string pieces_of(const SplitText& s) {
  std::string out;
  for (std::string_view p : s.pieces) out += "[" + std::string(p) + "]";
  return out;
}

TEST(Placeholders, Split) {
  auto level = split_placeholders("N\xC3\xADvel {0}");
  ASSERT_TRUE(level);
  EXPECT_EQ(pieces_of(*level), "[N\xC3\xADvel ][]");
  EXPECT_EQ(level->placeholders, (std::vector<Placeholder>{{0, 0}}));

  auto ratio = split_placeholders("%d/%d");
  ASSERT_TRUE(ratio);
  EXPECT_EQ(pieces_of(*ratio), "[][/][]");
  EXPECT_EQ(ratio->placeholders, (std::vector<Placeholder>{{1, 0}, {1, 1}}));

  auto mixed = split_placeholders("{1} tem %s e %.1f%s");
  ASSERT_TRUE(mixed);
  EXPECT_EQ(pieces_of(*mixed), "[][ tem ][ e ][][]");
  EXPECT_EQ(mixed->placeholders, (std::vector<Placeholder>{{0, 1}, {0, 0}, {2, 1}, {0, 2}}));

  for (const char* none : {"%.1f%%", "{a}", "50%", "100%", "50% off", "%%", "plain", "", "%", "%+5"}) {
    EXPECT_FALSE(split_placeholders(none)) << none;
  }
}

TEST(Placeholders, TemplateEntries) {
  EXPECT_FALSE(template_entry_for("{0}x", "v"));
  auto kills = template_entry_for("{0} kills", "v");
  ASSERT_TRUE(kills);
  EXPECT_EQ(kills->literal_len, 6u);
  EXPECT_FALSE(kills->key_has_cjk);
  auto level = template_entry_for("\xE7\xAD\x89\xE7\xBA\xA7%d", "v");  // two ideographs count as letters
  ASSERT_TRUE(level);
  EXPECT_TRUE(level->key_has_cjk);
  EXPECT_FALSE(template_entry_for("no placeholder", "v"));
}

std::string captures(std::string_view text, std::string_view key) {
  // Built straight from the split key: matching does not apply the letter rule of the table builder.
  auto split = split_placeholders(key);
  if (!split) return "<no template>";
  TextTemplate tpl;
  tpl.pieces = split->pieces;
  tpl.placeholders = split->placeholders;
  auto got = match_template(text, tpl);
  if (!got) return "<none>";
  std::string out;
  for (std::string_view a : *got) out += "[" + std::string(a) + "]";
  return out;
}

TEST(Placeholders, Match) {
  struct Case {
    const char* key;
    const char* text;
    const char* captures;
  };
  for (const Case& c : std::vector<Case>{
           {"%d pontos", "15 pontos", "[15]"},
           {"%d pontos", "-3 pontos", "[-3]"},
           {"%d pontos", "x pontos", "<none>"},
           {"%d pontos", " pontos", "<none>"},
           {"%d pontos", "+ pontos", "<none>"},
           {"%s e %s", "a e b e c", "[a][b e c]"},
           {"%f km", "1.5 km", "[1.5]"},
           {"%f km", "1,5 km", "<none>"},
           {"{1} deu {0} moedas", "Ana deu 30 moedas", "[30][Ana]"},
           {"{0} e {0} ok", "a e b ok", "<none>"},  // a slot filled twice
           {"{2} e {0} ok", "a e b ok", "<none>"},  // an index out of range
           {"Nivel %d%s", "Nivel 3x", "<none>"},    // two placeholders in a row never match
           {"Nivel %d!", "Nivel 3", "<none>"},
       }) {
    EXPECT_EQ(captures(c.text, c.key), c.captures) << c.key << " / " << c.text;
  }
}

// A small set of tables: source texts are the Chinese ones, as in the game data.
std::unique_ptr<OwnedTranslations> fixture() {
  auto t = std::make_unique<OwnedTranslations>();
  auto& pt = t->tables[translation_table_index("pt-br")];
  auto& en = t->tables[translation_table_index("en-us")];
  pt.insert("等级%d", "Nível %d");
  pt.insert("获得%s", "Ganhou %s");
  pt.insert("金币", "Moedas");
  pt.insert("%s: %d", "%s: %d");
  en.insert("等级%d", "Level %d");
  en.insert("获得%s", "Got %s");
  en.insert("金币", "Coins");
  en.insert("奖励{1}", "Reward {1}");
  t->reverse_table.insert("Nível %d", "等级%d");
  t->reverse_table.insert("Ganhou %s", "获得%s");
  t->reverse_table.insert("Moedas", "金币");
  t->reverse_table.insert("Sem inglês", "没有英文");
  t->reverse_table.insert("12345", "数字");
  t->layout_table.insert("设置", "Configurações");
  t->image_list.insert("en-us/icon_item/142028.png");
  t->image_list.insert("ja-jp/icon/a.png");
  t->finish();
  return t;
}

TEST(TranslateText, ExactEntriesAndAliases) {
  auto t = fixture();
  EXPECT_EQ(translate_text(*t, "en-us", "Moedas"), "Coins");  // alias to the source, then English
  EXPECT_EQ(translate_text(*t, "en-us", "金币"), "Coins");
  EXPECT_EQ(translate_text(*t, "en-us", "Sem inglês"), "Sem inglês");  // alias without an English entry
  EXPECT_EQ(translate_text(*t, "zh-cn", "Moedas"), "金币");
  EXPECT_EQ(translate_text(*t, "zh-cn", "12345"), "12345");  // digits never go through the alias table
  EXPECT_EQ(translate_text(*t, "pt-br", "金币"), "Moedas");
  EXPECT_EQ(translate_text(*t, "pt-br", "正在重连..."), "Reconectando...");  // the built-in fallback
  EXPECT_EQ(translate_text(*t, "pt-br", "texto livre"), "texto livre");
  EXPECT_EQ(translate_text(*t, "xx-yy", "Moedas"), "Moedas");  // unknown tags read the empty table

  EXPECT_EQ(find_translation(*t, "en-us", "金币"), "Coins");
  EXPECT_EQ(find_translation(*t, "en-us", "Moedas"), std::nullopt);  // no alias step
  EXPECT_EQ(find_translation(*t, "pt-br", "设置"), "Configurações");
  EXPECT_EQ(find_translation(*t, "pt-br", "呼救"), "Pedir ajuda");
  EXPECT_EQ(find_translation(*t, "pt-br", "金币"), std::nullopt);
}

TEST(TranslateTemplate, FilledTextsAcrossLanguages) {
  auto t = fixture();
  EXPECT_EQ(translate_template(*t, "en-us", "Nível 15"), "Level 15");
  EXPECT_EQ(translate_template(*t, "en-us", "等级15"), "Level 15");
  EXPECT_EQ(translate_template(*t, "zh-cn", "Nível 15"), "等级15");
  EXPECT_EQ(translate_template(*t, "pt-br", "等级15"), "Nível 15");
  // Arguments are translated too.
  EXPECT_EQ(translate_template(*t, "en-us", "Ganhou Moedas"), "Got Coins");
  EXPECT_EQ(translate_template(*t, "pt-br", "Nível 15"), std::nullopt);
  EXPECT_EQ(translate_template(*t, "zh-cn", "等级15"), std::nullopt);
  EXPECT_EQ(translate_template(*t, "en-us", "N1"), std::nullopt);        // shorter than 3 bytes
  EXPECT_EQ(translate_template(*t, "en-us", "Moedas"), std::nullopt);    // an exact entry
  EXPECT_EQ(translate_template(*t, "de-de", "Nível 15"), std::nullopt);  // no German entry for the source
  EXPECT_EQ(translate_template(*t, "en-us", "Nível x"), std::nullopt);   // not a number
}

TEST(TranslateTemplate, LongestLiteralThenLaterTemplateWins) {
  OwnedTranslations t;
  auto& en = t.tables[translation_table_index("en-us")];
  t.reverse_table.insert("Ab %s", "甲%s");   // literal length 3
  t.reverse_table.insert("Ab %sc", "乙%s");  // literal length 4: longer, wins
  en.insert("甲%s", "A %s");
  en.insert("乙%s", "B %s");
  t.finish();
  EXPECT_EQ(translate_template(t, "en-us", "Ab xc"), "B x");

  // Equal literal length: the one later in the sorted list ("b" pieces after "a" pieces) wins.
  OwnedTranslations tie;
  auto& en2 = tie.tables[translation_table_index("en-us")];
  tie.reverse_table.insert("Xy%s", "丁%s");
  tie.reverse_table.insert("%sXy", "戊%s");
  en2.insert("丁%s", "first %s");
  en2.insert("戊%s", "second %s");
  tie.finish();
  // "XyXy" matches both "Xy%s" (capture "Xy") and "%sXy" (capture "Xy"); pieces ["", "Xy"] sort before
  // ["Xy", ""], so "Xy%s" comes later and wins.
  EXPECT_EQ(translate_template(tie, "en-us", "XyXy"), "first Xy");
}

TEST(TranslateString, PortugueseSourceAndArguments) {
  auto t = fixture();
  EXPECT_EQ(translate_string(*t, "pt-br", "Nível 7", "等级%d", args({"7"})), "Nível 7");
  EXPECT_EQ(translate_string(*t, "en-us", "Nível 7", "等级%d", args({"7"})), "Level 7");
  EXPECT_EQ(translate_string(*t, "zh-cn", "Nível 7", "等级%d", args({"7"})), "等级7");
  EXPECT_EQ(translate_string(*t, "en-us", "Sem entrada", "没有", args({})), "Sem entrada");
  EXPECT_EQ(translate_string(*t, "en-us", "Prêmio", "奖励{1}", args({"x"})), "Prêmio");  // {1} beyond the arguments
  EXPECT_EQ(translate_str(*t, "en-us", "Moedas", "金币"), "Coins");
  EXPECT_EQ(translate_str(*t, "en-us", "Nível", "等级%d"), "Nível");  // a placeholder without arguments
}

TEST(TranslateString, Format) {
  auto t = fixture();
  EXPECT_EQ(translate_format(*t, "pt-br", "%s: %d", args({"Ouro", "10", "extra"})), "Ouro: 10");
  EXPECT_EQ(translate_format(*t, "en-us", "等级%d", args({"3"})), "Level 3");
  EXPECT_EQ(translate_format(*t, "en-us", "获得%s", args({"Moedas"})), "Got Coins");
}

TEST(TranslateString, HudTexts) {
  auto t = fixture();
  EXPECT_EQ(translate_hud_text(*t, "pt-br", "返回大厅"), "Voltar ao lobby");
  EXPECT_EQ(translate_hud_text(*t, "zh-cn", "返回大厅"), "返回大厅");
  EXPECT_EQ(translate_hud_text(*t, "pt-br", "操作设置 "), "Modo de operação");  // the row whose source ends in a space
  EXPECT_EQ(translate_hud_text(*t, "pt-br", "等级4"), "Nível 4");
  EXPECT_EQ(translate_hud_text(*t, "en-us", "Moedas"), "Coins");
}

TEST(UiLanguage, SetOnlyKnownTags) {
  LanguageGuard guard;
  EXPECT_EQ(ui_language(), "pt-br");
  for (const char* bad : {"PT-BR", "pt_br", "pt-br ", "", "xx-yy"}) EXPECT_FALSE(set_ui_language(bad)) << bad;
  EXPECT_EQ(ui_language(), "pt-br");
  EXPECT_TRUE(set_ui_language("ja-jp"));
  EXPECT_EQ(ui_language(), "ja-jp");
}

TEST(UiLanguage, ReadersSeeWholeTags) {
  LanguageGuard guard;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) set_ui_language(i % 2 ? "en-us" : "zh-cn");
    stop = true;
  });
  while (!stop) {
    const std::string_view tag = ui_language();
    ASSERT_TRUE(tag == "en-us" || tag == "zh-cn" || tag == "pt-br") << tag;
  }
  writer.join();
}

TEST(Localize, ImagesFontsVoice) {
  auto t = fixture();
  EXPECT_EQ(find_localized_image(*t, "zh-tw", "icon_item\\142028.png"),
            "ui/resource_global/en-us/icon_item/142028.png");
  EXPECT_EQ(find_localized_image(*t, "ja-jp", "icon/a.png"), "ui/resource_global/ja-jp/icon/a.png");
  EXPECT_EQ(find_localized_image(*t, "ru-ru", "icon_item/142028.png"), "ui/resource_global/en-us/icon_item/142028.png");
  EXPECT_EQ(find_localized_image(*t, "zh-cn", "icon_item/142028.png"), std::nullopt);
  EXPECT_EQ(find_localized_image(*t, "en-us", "icon/none.png"), std::nullopt);

  LanguageGuard guard;
  set_ui_language("zh-cn");
  EXPECT_EQ(localize_image_path("icon_item\\142028.png"), "icon_item\\142028.png");

  const auto korean = language_font_map("ko-kr");
  ASSERT_EQ(korean.size(), 3u);
  for (const auto& [from, to] : korean) EXPECT_EQ(to, "font/w58kr.ttf") << from;
  EXPECT_EQ(language_font_map("zh-cn").at("font/w58sc.ttf"), "font/w58sc.ttf");
  EXPECT_EQ(language_font_map("xx").at("font/w58sc.ttf"), "font/w58latin.ttf");

  set_ui_language("ja-jp");
  EXPECT_EQ(voice_language(std::string_view("  \t ")), "japanese");
  EXPECT_EQ(voice_language(std::nullopt), "japanese");
  EXPECT_EQ(voice_language(std::string_view(" korean ")), "korean");
  set_ui_language("ko-kr");
  EXPECT_EQ(voice_language(std::nullopt), "english");
}

// A node tree as the UI kit would hand it over: shared handles with a text, a class, an image and children.
struct TestNode {
  std::string text;
  std::string class_name = "Text";
  std::string image;
  int changed = 0;
  std::vector<std::shared_ptr<TestNode>> children;
};
using NodeRef = std::shared_ptr<TestNode>;

struct TestOps {
  std::vector<std::string> visited;
  std::string text(const NodeRef& n) { return visited.push_back(n->text), n->text; }
  std::vector<NodeRef> children(const NodeRef& n) { return n->children; }
  void set_node_text(const NodeRef& n, std::string t) { n->text = std::move(t); }
  std::string class_name(const NodeRef& n) { return n->class_name; }
  std::string image_path(const NodeRef& n) { return n->image; }
  void set_image_path(const NodeRef& n, std::string p) { n->image = std::move(p); }
  void mark_changed(const NodeRef& n) { ++n->changed; }
};

NodeRef node(std::string text, std::vector<NodeRef> children = {}) {
  auto n = std::make_shared<TestNode>();
  n->text = std::move(text);
  n->children = std::move(children);
  return n;
}

TEST(FixedLabels, TranslatedDeepInTheTreeInPreOrder) {
  LanguageGuard guard;
  const NodeRef button = node("继续训练");
  const NodeRef title = node("本次训练已结束");
  const NodeRef spaced = node("继续训练 ");
  const NodeRef root = node("root", {node("a", {node("a1", {button})}), node("", {title}), spaced});
  TestOps ops;
  translate_fixed_labels(root, ops);
  EXPECT_EQ(button->text, "Continuar treinando");
  EXPECT_EQ(title->text, "Treino encerrado");
  EXPECT_EQ(spaced->text, "继续训练 ");
  EXPECT_EQ(ops.visited, (std::vector<std::string>{"root", "a", "a1", "继续训练", "", "本次训练已结束", "继续训练 "}));

  set_ui_language("zh-cn");
  const NodeRef again = node("继续训练");
  translate_fixed_labels(again, ops);
  EXPECT_EQ(again->text, "继续训练");
}

TEST(Localize, NodeImages) {
  auto t = fixture();
  const NodeRef image = node("");
  image->class_name = "ImageView";
  image->image = "icon_item/142028.png";
  const NodeRef other = node("");
  other->class_name = "Button";
  other->image = "icon_item/142028.png";
  const NodeRef root = node("", {image, other});
  TestOps ops;
  localize_node_images(*t, "en-us", root, ops);
  EXPECT_EQ(image->image, "ui/resource_global/en-us/icon_item/142028.png");
  EXPECT_EQ(other->image, "icon_item/142028.png");
  EXPECT_EQ(root->changed + image->changed + other->changed, 3);
}

std::vector<std::byte> deflate(std::string_view text) {
  uLongf size = compressBound(text.size());
  std::vector<std::byte> out(size);
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()), text.size());
  out.resize(size);
  return out;
}

TEST(TranslationTables, LoadFromCompressedDocuments) {
  auto table = load_translation_table(deflate(R"({"金币": "Coins", "k": "a", "k": "b"})"));
  ASSERT_TRUE(table) << table.error().message;
  EXPECT_EQ(table->size(), 2u);
  EXPECT_EQ(*table->find("k"), "b");
  EXPECT_EQ(*table->find("金币"), "Coins");

  auto stream = deflate(R"({"a": "b"})");
  stream[stream.size() / 2] ^= std::byte{0x5A};
  for (const auto& bad : {stream, deflate("{\"a\": 1}"), deflate("[\"a\"]"), deflate("{\"a\": \"b\"} x"),
                          std::vector<std::byte>(stream.begin(), stream.begin() + 4)}) {
    auto failed = load_translation_table(bad);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, ValuesError::Kind::Table);
    EXPECT_TRUE(failed.error().message.starts_with("original translation table")) << failed.error().message;
  }
}

TEST(TranslationTables, OtherDocuments) {
  auto images = image_list_from_json(R"(["en-us/a.png", "ja-jp/b.png"])");
  ASSERT_TRUE(images);
  EXPECT_TRUE(images->contains("ja-jp/b.png"));
  EXPECT_FALSE(images->contains("ru-ru/b.png"));
  EXPECT_TRUE(image_list_from_json("{}").error().message.starts_with("original global_image_list"));

  auto csb = csb_translations_from_json(R"({"csbs": ["a.csb"], "texts": {"设置": "Configurações"}, "other": 1})");
  ASSERT_TRUE(csb) << csb.error().message;
  EXPECT_EQ(*csb->find("设置"), "Configurações");
  auto missing = csb_translations_from_json(R"({"csbs": []})");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("texts"), std::string::npos);
  auto twice = csb_translations_from_json(R"({"texts": {}, "texts": {}})");
  ASSERT_FALSE(twice);
  EXPECT_TRUE(twice.error().message.starts_with("original CSB translations"));
}

TEST(TranslationTables, TagsChooseTables) {
  EXPECT_EQ(translation_table_index("pt-br"), 5u);
  EXPECT_EQ(translation_table_index("vi-vn"), 12u);
  for (const char* other : {"EN-US", "en-us ", "xx-yy", "", "en"}) {
    EXPECT_EQ(translation_table_index(other), 0u) << other;
    EXPECT_TRUE(translation_table_for(other).empty());
  }
}

TEST(TranslationTables, EmbeddedDocumentsLoad) {
  // The shipped Portuguese table holds the texts the screens quote; the built-in fallback still answers.
  EXPECT_FALSE(translation_table_for("pt-br").empty());
  EXPECT_FALSE(reverse_translation_table().empty());
  EXPECT_TRUE(global_image_list().contains("en-us/icon_item/142028.png"));
  EXPECT_EQ(translate_text("pt-br", "呼救"), "Pedir ajuda");
  LanguageGuard guard;
  EXPECT_EQ(translate_str("Continuar treinando", "继续训练"), "Continuar treinando");
  EXPECT_FALSE(embedded_translations().templates().sorted.empty());
}

}  // namespace
}  // namespace zarvok::app
