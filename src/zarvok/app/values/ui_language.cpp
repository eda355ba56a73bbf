#include "zarvok/app/values/ui_language.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>

#include "base/strings.hpp"
#include "zarvok/app/values/lazy_table.hpp"
#include "zarvok/app/values/utf8.hpp"

namespace zarvok::app {
namespace {

// ---- built-in tables ----

constexpr FixedLabel kPtBrFallback[] = {
    {"网络连接不稳定", "Conexão instável"},
    {"正在重连...", "Reconectando..."},
    {"失去与虚拟世界的连接，正在重连", "Conexão com o mundo virtual perdida, reconectando"},
    {"呼救", "Pedir ajuda"},
    {"\"机仆精灵\"", "\"Droide\""},
    {"你的观战对象被击败了", "O jogador que você assistia foi abatido"},
    {"以观察员身份继续观察潘多拉群岛", "Continuar assistindo às Ilhas de Pandora como espectador"},
    {"举报（最多3项）", "Denunciar (até 3 motivos)"},
    {"目标玩家数据正在加载中...", "Carregando os dados do jogador..."},
    {"辅助战术", "Táticas de apoio"},
    {"战术偏好", "Táticas preferidas"},
    {"技能配装", "Habilidades equipadas"},
    {"常用枪支", "Armas mais usadas"},
    {"你正与尊贵的老兵一同战斗，本局比赛不会掉星",
     "Você está jogando com um veterano: nesta partida você não perde estrelas"},
    {"心愿单", "Lista de desejos"},
    {"典藏宝库", "Tesouro da coleção"},
    {"10抽内必得永久外观", "Aparência permanente garantida em até 10 tiragens"},
    {"夺宝幸运币兑换", "Trocar moedas da sorte"},
    {"有礼包可购买!", "Há pacotes à venda!"},
    {"买十个", "Comprar 10"},
    {"买一个", "Comprar 1"},
    {"点击空白返回", "Clique fora para voltar"},
    {"已解锁%d/%d", "Desbloqueados %d/%d"},
    {"机械之心解锁了效果进阶淘汰播报", "O Coração Mecânico desbloqueou o anúncio de abate avançado"},
    {"高级模式：默认", "Avançado: Padrão"},
    {"比赛结算(4人模式)", "Resultado da partida (Esquadrão)"},
    {"比赛结算(2人模式)", "Resultado da partida (Dupla)"},
    {"比赛结算(单人模式)", "Resultado da partida (Solo)"},
    {"点击继续", "Toque para continuar"},
    {"赠送给你%s超钛合金", "Enviou %s de Liga de Ultratitânio para você"},
};

constexpr FixedLabel kHudTexts[] = {
    {"脱离卡死", "Destravar"},
    {"返回登录", "Voltar ao login"},
    {"返回登陆", "Voltar ao login"},
    {"返回大厅", "Voltar ao lobby"},
    {"开", "Ligado"},
    {"关", "Desligado"},
    {"开启", "Ligado"},
    {"关闭", "Desligado"},
    {"总是开启", "Sempre"},
    {"开镜开启", "Ao mirar"},
    {"自定义", "Personalizar"},
    {"完成", "Feito"},
    {"红点", "Ponto vermelho"},
    {"功能设置", "Funções"},
    {"枪械设置", "Armas"},
    {"辅助瞄准", "Mira assistida"},
    {"快捷准镜", "Troca de mira"},
    {"开镜模式", "Modo de mira"},
    {"点击开镜", "Tocar para mirar"},
    {"长按开镜", "Segurar para mirar"},
    {"左手开火", "Tiro esquerdo"},
    {"陀螺仪", "Giroscópio"},
    {"自动开门", "Abrir portas"},
    {"固定血条位置", "Vida fixa na tela"},
    {"左摇杆触发疾跑", "Analógico ativa a corrida"},
    {"持续使用恢复道具", "Curar sem parar"},
    {"飞索自动瞄准锁定", "Mira do gancho"},
    {"震动设置", "Vibração"},
    {"震动效果", "Vibração"},
    {"（仅支持部分机型）", "(só em alguns aparelhos)"},
    {"开火模式", "Modo de disparo"},
    {"（不影响自动射击）", "(não muda o tiro automático)"},
    {"按下开火", "Atira ao tocar"},
    {"松手开火", "Atira ao soltar"},
    {"操作设置 ", "Modo de operação"},
    {"生存竞技", "Battle Royale"},
    {"自动射击模式", "Tiro automático"},
    {"手动射击模式", "Tiro manual"},
    {"左手移动，右手视角控制", "Esquerda move, direita gira a câmera"},
    {"左手移动，右手固定开火", "Esquerda move, direita atira no botão fixo"},
    {"左手移动，右手跟随开火", "Esquerda move, o tiro segue a mão direita"},
    {"（狙击枪不支持自动射击）", "(o rifle de precisão não atira sozinho)"},
    {"(狙击枪不支持自动射击)", "(o rifle de precisão não atira sozinho)"},
    {"显示右手开火键", "Mostrar o tiro direito"},
    {"左手固定移动", "Analógico fixo"},
    {"武器设置", "Armas"},
    {"倍镜设置", "Miras"},
    {"武器自动射击", "Tiro automático"},
    {"自定义界面", "Personalizar HUD"},
    {"二倍", "Mira 2x"},
    {"三倍", "Mira 3x"},
    {"四倍", "Mira 4x"},
    {"六倍", "Mira 6x"},
    {"八倍", "Mira 8x"},
    {"快捷准镜切换", "Troca rápida de mira"},
    {"载具控制", "Controle do veículo"},
    {"按钮控制", "Botões"},
    {"摇杆控制", "Analógico"},
    {"前后", "Frente e ré"},
    {"方向", "Direção"},
    {"前后和转向", "Frente, ré e direção"},
    {"左右操作互换", "Inverter os lados"},
    {"音量", "Volume"},
    {"陀螺仪灵敏度", "Sensibilidade do giroscópio"},
    {"镜头灵敏度", "Sensibilidade da câmera"},
    {"开火镜头灵敏度", "Sensibilidade no disparo"},
    {"自由镜头灵敏度", "Câmera livre"},
};

constexpr FixedLabel kFixedLabels[] = {
    {"继续训练", "Continuar treinando"},
    {"本次训练已结束", "Treino encerrado"},
};

// The language of the interface: always one of the static tag texts.
struct LanguageState {
  std::shared_mutex lock;
  std::string_view tag = "pt-br";
};
LanguageState& language_state() {
  static LanguageState state;
  return state;
}

std::atomic<PtBrOverride> g_pt_br_override{nullptr};

std::optional<std::string_view> pt_br_override(std::string_view text) {
  const PtBrOverride fn = g_pt_br_override.load(std::memory_order_acquire);
  return fn ? fn(text) : std::nullopt;
}

std::optional<std::string_view> find_row(std::span<const FixedLabel> rows, std::string_view source) {
  for (const FixedLabel& row : rows) {
    if (row.source == source) return row.portuguese;
  }
  return std::nullopt;
}

bool digits_only(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::uint64_t count_letters(std::span<const std::string_view> pieces) {
  std::uint64_t letters = 0;
  for (std::string_view piece : pieces) {
    std::size_t pos = 0;
    while (pos < piece.size()) {
      if (utf8::is_alphabetic(base::utf8_next(piece, pos))) ++letters;
    }
  }
  return letters;
}

// Whether a capture fits the kind of its placeholder.
bool capture_fits(std::string_view capture, std::uint64_t kind) {
  if (kind == 0) return !capture.empty();
  if (!capture.empty() && (capture[0] == '+' || capture[0] == '-')) capture.remove_prefix(1);
  if (capture.empty()) return false;
  for (char c : capture) {
    if (!is_ascii_digit(c) && !(kind == 2 && c == '.')) return false;
  }
  return true;
}

// ---- the embedded source ----

std::expected<TemplateList, std::string> load_template_list() {
  return build_template_list(reverse_translation_table(), translation_table_for("pt-br"));
}

class EmbeddedTranslations final : public TranslationSource {
 public:
  const TranslationTable& language(std::string_view tag) const override { return translation_table_for(tag); }
  const TranslationTable& reverse() const override { return reverse_translation_table(); }
  const TranslationTable& layout_texts() const override { return csb_translations(); }
  const TextSet& images() const override { return global_image_list(); }
  const TemplateList& templates() const override {
    static LazyTable<TemplateList> list(&load_template_list);
    return list.get();
  }
};

}  // namespace

// ---- the interface language ----

std::string_view ui_language() {
  LanguageState& state = language_state();
  std::shared_lock lock(state.lock);
  return state.tag;
}

bool set_ui_language(std::string_view tag) {
  const auto known = known_ui_language(tag);
  if (!known) return false;
  LanguageState& state = language_state();
  std::unique_lock lock(state.lock);
  state.tag = *known;
  return true;
}

void set_pt_br_override(PtBrOverride override_fn) { g_pt_br_override.store(override_fn, std::memory_order_release); }

std::span<const FixedLabel> fixed_labels() { return kFixedLabels; }

std::optional<std::string_view> pt_br_fallback(std::string_view source) { return find_row(kPtBrFallback, source); }

const TranslationSource& embedded_translations() {
  static const EmbeddedTranslations source;
  return source;
}

// ---- placeholders and templates ----

std::optional<SplitText> split_placeholders(std::string_view text) {
  SplitText out;
  std::size_t piece_start = 0;
  std::uint64_t printf_count = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '{' && i + 2 < text.size() && is_ascii_digit(text[i + 1]) && text[i + 2] == '}') {
      out.pieces.push_back(text.substr(piece_start, i - piece_start));
      out.placeholders.push_back({0, static_cast<std::uint64_t>(text[i + 1] - '0')});
      i += 3;
      piece_start = i;
      continue;
    }
    if (c == '%') {
      std::size_t j = i + 1;
      while (j < text.size() && (text[j] == '+' || text[j] == '-' || text[j] == '.' || is_ascii_digit(text[j]))) ++j;
      if (j >= text.size()) return std::nullopt;
      std::uint64_t kind = 0;
      switch (text[j]) {
        case 's':
          kind = 0;
          break;
        case 'd':
          kind = 1;
          break;
        case 'f':
          kind = 2;
          break;
        default:
          return std::nullopt;
      }
      out.pieces.push_back(text.substr(piece_start, i - piece_start));
      out.placeholders.push_back({kind, printf_count++});
      i = j + 1;
      piece_start = i;
      continue;
    }
    ++i;
  }
  if (out.placeholders.empty()) return std::nullopt;
  out.pieces.push_back(text.substr(piece_start));
  return out;
}

std::optional<TextTemplate> template_from_entry(std::string_view key, std::string_view value) {
  auto split = split_placeholders(key);
  if (!split) return std::nullopt;
  if (count_letters(split->pieces) < 2) return std::nullopt;
  TextTemplate tpl;
  for (std::string_view piece : split->pieces) tpl.literal_len += piece.size();
  tpl.pieces = std::move(split->pieces);
  tpl.placeholders = std::move(split->placeholders);
  tpl.value = value;
  tpl.key_has_cjk = utf8::has_cjk(key);
  return tpl;
}

std::optional<std::vector<std::string_view>> match_template(std::string_view text, const TextTemplate& tpl) {
  const std::size_t count = tpl.placeholders.size();
  if (tpl.pieces.size() != count + 1) return std::nullopt;
  if (!text.starts_with(tpl.pieces[0])) return std::nullopt;
  std::string_view rest = text.substr(tpl.pieces[0].size());
  std::vector<std::string_view> args(count);
  std::vector<bool> filled(count, false);
  for (std::size_t j = 0; j < count; ++j) {
    const std::string_view next = tpl.pieces[j + 1];
    std::string_view capture;
    if (j + 1 == count) {
      if (!rest.ends_with(next)) return std::nullopt;
      capture = rest.substr(0, rest.size() - next.size());
      rest = {};
    } else {
      if (next.empty()) return std::nullopt;
      const std::size_t at = rest.find(next);
      if (at == std::string_view::npos) return std::nullopt;
      capture = rest.substr(0, at);
      rest = rest.substr(at + next.size());
    }
    const Placeholder& p = tpl.placeholders[j];
    if (!capture_fits(capture, p.kind)) return std::nullopt;
    if (p.index >= count || filled[p.index]) return std::nullopt;
    args[p.index] = capture;
    filled[p.index] = true;
  }
  return args;
}

TemplateList build_template_list(const TranslationTable& reverse, const TranslationTable& pt_br) {
  TemplateList list;
  reverse.for_each([&](std::string_view key, std::string_view value) {
    if (auto tpl = template_from_entry(key, value)) list.sorted.push_back(std::move(*tpl));
  });
  pt_br.for_each([&](std::string_view key, std::string_view) {
    if (auto tpl = template_from_entry(key, key)) list.sorted.push_back(std::move(*tpl));
  });
  std::sort(list.sorted.begin(), list.sorted.end(), [](const TextTemplate& a, const TextTemplate& b) {
    if (a.pieces != b.pieces) {
      return std::lexicographical_compare(a.pieces.begin(), a.pieces.end(), b.pieces.begin(), b.pieces.end());
    }
    return a.value < b.value;
  });
  for (const TextTemplate& tpl : list.sorted) (tpl.key_has_cjk ? list.cjk : list.latin).push_back(&tpl);
  return list;
}

// ---- exact translation ----

std::string_view translate_text(const TranslationSource& src, std::string_view tag, std::string_view text) {
  if (tag != "pt-br") {
    std::string_view source = text;
    if (!digits_only(text)) {
      if (auto key = src.reverse().find(text)) source = *key;
    }
    if (tag == "zh-cn") return source;
    if (auto found = src.language(tag).find(source)) return *found;
    return text;
  }
  if (auto fixed = pt_br_override(text)) return *fixed;
  if (auto found = src.language(tag).find(text)) return *found;
  if (auto fallback = pt_br_fallback(text)) return *fallback;
  return text;
}

std::string_view translate_text(std::string_view tag, std::string_view text) {
  return translate_text(embedded_translations(), tag, text);
}

std::optional<std::string_view> find_translation(const TranslationSource& src, std::string_view tag,
                                                 std::string_view text) {
  if (tag != "pt-br") {
    return src.language(tag).find(text);
  }
  if (auto fixed = pt_br_override(text)) return fixed;
  if (auto found = src.layout_texts().find(text)) return found;
  return pt_br_fallback(text);
}

std::optional<std::string_view> find_translation(std::string_view tag, std::string_view text) {
  return find_translation(embedded_translations(), tag, text);
}

// ---- translation with templates ----

std::optional<std::string> translate_template(const TranslationSource& src, std::string_view tag,
                                              std::string_view text) {
  const bool cjk = utf8::has_cjk(text);
  if (text.size() < 3) return std::nullopt;
  if (tag == "pt-br" && !cjk) return std::nullopt;
  if (tag == "zh-cn" && cjk) return std::nullopt;
  const TranslationTable& table = src.language(tag);
  if (src.reverse().contains(text) || table.contains(text)) return std::nullopt;

  const TextTemplate* best = nullptr;
  std::vector<std::string_view> best_args;
  for (const TextTemplate* tpl : cjk ? src.templates().cjk : src.templates().latin) {
    if (best && tpl->literal_len < best->literal_len) continue;
    if (auto args = match_template(text, *tpl)) {
      best = tpl;  // on equal literal length the later template wins
      best_args = std::move(*args);
    }
  }
  if (!best) return std::nullopt;

  std::string_view translated = best->value;
  if (tag != "zh-cn") {
    const auto entry = table.find(best->value);
    if (!entry) return std::nullopt;
    translated = *entry;
  }
  auto split = split_placeholders(translated);
  if (!split) return std::nullopt;
  std::string out(split->pieces[0]);
  for (std::size_t i = 0; i < split->placeholders.size(); ++i) {
    const std::uint64_t index = split->placeholders[i].index;
    if (index >= best_args.size()) return std::nullopt;
    out += translate_text(src, tag, best_args[index]);
    out += split->pieces[i + 1];
  }
  return out;
}

std::optional<std::string> translate_template(std::string_view tag, std::string_view text) {
  return translate_template(embedded_translations(), tag, text);
}

std::string translate_string(const TranslationSource& src, std::string_view tag, std::string portuguese,
                             std::string_view source, std::span<const std::string> arguments) {
  if (tag == "pt-br") return portuguese;
  std::string_view working = source;
  if (tag != "zh-cn") {
    const auto entry = src.language(tag).find(source);
    if (!entry) return portuguese;
    working = *entry;
  }
  auto split = split_placeholders(working);
  if (!split) return std::string(working);
  std::string out(split->pieces[0]);
  for (std::size_t i = 0; i < split->placeholders.size(); ++i) {
    const std::uint64_t index = split->placeholders[i].index;
    if (index >= arguments.size()) return portuguese;
    out += arguments[index];
    out += split->pieces[i + 1];
  }
  return out;
}

std::string translate_string(std::string portuguese, std::string_view source, std::span<const std::string> arguments) {
  return translate_string(embedded_translations(), ui_language(), std::move(portuguese), source, arguments);
}

std::string translate_str(const TranslationSource& src, std::string_view tag, std::string_view portuguese,
                          std::string_view source) {
  return translate_string(src, tag, std::string(portuguese), source, {});
}

std::string translate_str(std::string_view portuguese, std::string_view source) {
  return translate_str(embedded_translations(), ui_language(), portuguese, source);
}

std::string_view translate_ui_text(std::string_view text) { return translate_text(ui_language(), text); }

std::string translate_format(const TranslationSource& src, std::string_view tag, std::string_view format,
                             std::span<const std::string> arguments) {
  std::string out(translate_text(src, tag, format));
  for (const std::string& argument : arguments) {
    const std::string_view translated = translate_text(src, tag, argument);
    const std::size_t d = out.find("%d");
    const std::size_t s = out.find("%s");
    const std::size_t at = std::min(d, s);
    if (at == std::string::npos) continue;
    out.replace(at, 2, translated);
  }
  return out;
}

std::string translate_format(std::string_view format, std::span<const std::string> arguments) {
  return translate_format(embedded_translations(), ui_language(), format, arguments);
}

std::string translate_hud_text(const TranslationSource& src, std::string_view tag, std::string_view text) {
  if (auto portuguese = find_row(kHudTexts, text)) return translate_str(src, tag, *portuguese, text);
  if (auto templated = translate_template(src, tag, text)) return std::move(*templated);
  return std::string(translate_text(src, tag, text));
}

std::string translate_hud_text(std::string_view text) {
  return translate_hud_text(embedded_translations(), ui_language(), text);
}

// ---- images, fonts and voice ----

std::optional<std::string> find_localized_image(const TranslationSource& src, std::string_view tag,
                                                std::string_view path) {
  if (tag == "zh-cn") return std::nullopt;
  std::string normal(path);
  std::replace(normal.begin(), normal.end(), '\\', '/');
  const std::string_view first = tag == "zh-tw" ? std::string_view("en-us") : tag;
  for (std::string_view candidate : {first, std::string_view("en-us")}) {
    std::string listed = std::string(candidate) + "/" + normal;
    if (src.images().contains(listed)) return "ui/resource_global/" + listed;
  }
  return std::nullopt;
}

std::optional<std::string> find_localized_image(std::string_view tag, std::string_view path) {
  return find_localized_image(embedded_translations(), tag, path);
}

std::string localize_image_path(std::string_view path) {
  if (auto variant = find_localized_image(ui_language(), path)) return std::move(*variant);
  return std::string(path);
}

std::string_view language_font(std::string_view tag) {
  if (tag == "zh-cn" || tag == "zh-tw") return "font/w58sc.ttf";
  if (tag == "ja-jp") return "font/w58jp.ttf";
  if (tag == "ko-kr") return "font/w58kr.ttf";
  if (tag == "th-th") return "font/w58thai.ttf";
  if (tag == "vi-vn") return "font/w58vie.ttf";
  return "font/w58latin.ttf";
}

std::map<std::string, std::string> language_font_map(std::string_view tag) {
  const std::string font(language_font(tag));
  return {{"font/huakangheiti7.ttf", font}, {"font/w58hanyi60s.ttf", font}, {"font/w58sc.ttf", font}};
}

std::string_view default_voice(std::string_view tag) {
  if (tag == "zh-cn" || tag == "zh-tw") return "chinese";
  if (tag == "ja-jp") return "japanese";
  return "english";
}

std::string voice_language(std::optional<std::string_view> configured) {
  if (configured) {
    const std::string_view v = base::trim_ascii(*configured);
    if (!v.empty()) return std::string(v);
  }
  return std::string(default_voice(ui_language()));
}

}  // namespace zarvok::app
