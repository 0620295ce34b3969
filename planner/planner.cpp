// The planner call across providers, and the plan read out of a reply.
#include "planner/planner.h"

#include "planner/client.h"
#include "planner/reply_json.h"

#include <nlohmann/json.hpp>

namespace hisabot::planner {

namespace {

ojson messagesJSON(const std::vector<ChatMsg>& msgs) {
  ojson list = ojson::array();
  for (const ChatMsg& m : msgs) list.push_back(ojson{{"role", m.Role}, {"content", m.Content}});
  return list;
}

// Joins the "text" of every block whose type is exactly "text".
Res<std::string> anthropicText(const ojson& reply) {
  if (Err e = expectObject(reply, "the reply")) return e;
  Res<const ojson*> blocks = arrayMember(reply, "content");
  if (!blocks.ok()) return blocks.error();
  if (!blocks.value()) return std::string();
  std::string joined;
  for (const ojson& block : *blocks.value()) {
    std::string type, text;
    if (Err e = expectObject(block, "a content block")) return e;
    if (Err e = readText(block, "type", type)) return e;
    if (Err e = readText(block, "text", text)) return e;
    if (type == "text") joined += text;
  }
  return joined;
}

Res<std::string> callAnthropic(runtime::Services& services, const runtime::Config& config, const ProviderInfo& row, const std::string& model,
                               std::string_view system, const std::vector<ChatMsg>& msgs, std::chrono::milliseconds limit) {
  ojson body = {{"max_tokens", 1500}, {"messages", messagesJSON(msgs)}, {"model", model}, {"system", system}};
  Res<ojson> reply =
      httpJSON(services, "POST", providerBase(services, config, row) + "/v1/messages", familyHeaders(config, row), &body, limit);
  if (!reply.ok()) return reply.error();
  return anthropicText(reply.value());
}

// The first choice's message content; no choices at all is an error.
Res<std::string> firstChoice(const ojson& reply) {
  if (Err e = expectObject(reply, "the reply")) return e;
  Res<const ojson*> choices = arrayMember(reply, "choices");
  if (!choices.ok()) return choices.error();
  if (!choices.value() || choices.value()->empty()) return errorf("the AI returned an empty answer");
  const ojson& first = choices.value()->front();
  if (Err e = expectObject(first, "a choice")) return e;
  const ojson* message = findMember(first, "message");
  std::string content;
  if (!message) return content;
  if (Err e = expectObject(*message, "\"message\"")) return e;
  if (Err e = readText(*message, "content", content)) return e;
  return content;
}

Res<std::string> callOpenAI(runtime::Services& services, const runtime::Config& config, const ProviderInfo& row, const std::string& model,
                            std::string_view system, const std::vector<ChatMsg>& msgs, std::chrono::milliseconds limit) {
  std::vector<ChatMsg> all{{"system", std::string(system)}};
  all.insert(all.end(), msgs.begin(), msgs.end());
  ojson body = {{"messages", messagesJSON(all)}, {"model", model}, {"temperature", 0}};
  Res<ojson> reply =
      httpJSON(services, "POST", providerBase(services, config, row) + "/chat/completions", familyHeaders(config, row), &body, limit);
  if (!reply.ok()) {
    // The automatic choice may name a model the provider has since retired.
    if (reply.error().status == 400 || reply.error().status == 404) services.models().forget(row.ID);
    return reply.error();
  }
  return firstChoice(reply.value());
}

std::vector<std::string> candidates(const runtime::Config& config) {
  std::vector<std::string> ids{config.Provider};
  if (!config.Fallback) return ids;
  for (const ProviderInfo& row : providers()) {
    if (row.ID == config.Provider || row.ID == "builtin" || row.ID == "custom" || row.NoKey) continue;
    if (!runtime::apiKeyOf(config, row.ID).empty()) ids.push_back(row.ID);
  }
  return ids;
}

Err decodePlan(const ojson& object, Plan& plan) {
  if (Err e = expectObject(object, "the plan")) return e;
  Res<const ojson*> need = arrayMember(object, "need");
  if (!need.ok()) return need.error();
  if (need.value()) {
    for (const ojson& name : *need.value()) {
      std::string text;
      if (Err e = readTextValue(name, "\"need\"", text)) return e;
      plan.Need.push_back(std::move(text));
    }
  }
  for (auto [name, field] : {std::pair{"from", &plan.From}, {"to", &plan.To}, {"sql", &plan.SQL},
                             {"title", &plan.Title}, {"message", &plan.Message}, {"answer", &plan.Answer}}) {
    if (Err e = readText(object, name, *field)) return e;
  }
  return {};
}

}  // namespace

Res<std::string> callProvider(runtime::Services& services, const runtime::Config& config, const ProviderInfo& row, std::string_view system,
                              const std::vector<ChatMsg>& msgs, CallDeadline until) {
  if (!row.NoKey && row.ID != "custom" && runtime::apiKeyOf(config, row.ID).empty()) return errorf("the API key is missing");
  Res<std::string> model = pickModel(services, config, row);
  if (!model.ok()) return model;
  std::chrono::milliseconds limit = std::chrono::seconds(config.AITimeLimitSeconds);
  if (until != kNoDeadline) {
    limit = std::min(limit, std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()));
    if (limit <= std::chrono::milliseconds(0)) return errorf("no time was left to ask the AI", ErrKind::timeout);
  }
  if (row.ID == "anthropic") return callAnthropic(services, config, row, model.value(), system, msgs, limit);
  return callOpenAI(services, config, row, model.value(), system, msgs, limit);
}

Res<AiReply> callAI(runtime::Services& services, std::string_view system, const std::vector<ChatMsg>& msgs,
                    CallDeadline until) {
  runtime::Config config = services.config().get();
  Err first;
  for (const std::string& id : candidates(config)) {
    const ProviderInfo* row = providerByID(id);
    if (!row || row->ID == "builtin") continue;
    Res<std::string> reply = callProvider(services, config, *row, system, msgs, until);
    if (reply.ok()) return AiReply{std::move(reply.value()), row->Name};
    services.log().line("  ! " + row->Name + ": " + reply.error().msg);
    if (first.ok()) first = wrapErr(row->Name + ": ", reply.error());
  }
  if (first.ok()) return errorf("an AI provider is not set");
  return first;
}

Res<Plan> extractPlan(std::string_view reply) {
  const Err formatError = errorf("the AI did not answer in the expected format");
  size_t open = reply.find('{');
  size_t close = reply.rfind('}');
  if (open == std::string_view::npos || close == std::string_view::npos || open > close) return formatError;
  Res<ojson> parsed = parseStrict(reply.substr(open, close - open + 1));
  Plan plan;
  if (!parsed.ok() || decodePlan(parsed.value(), plan)) return formatError;
  return plan;
}

Res<std::string> testProvider(runtime::Services& services, const runtime::Config& config, const ProviderInfo& row) {
  Res<std::string> reply = callProvider(services, config, row, plannerPrompt(), {{"user", std::string(demoCommand)}});
  if (!reply.ok()) return reply.error();
  if (Err e = extractPlan(reply.value()).error()) return e;
  return pickModel(services, config, row);
}

std::string planJSON(const Plan& plan) {
  ojson out = {{"need", plan.Need}, {"from", plan.From},       {"to", plan.To},         {"sql", plan.SQL},
               {"title", plan.Title}, {"message", plan.Message}, {"answer", plan.Answer}};
  return jsonText(out);
}

}  // namespace hisabot::planner
