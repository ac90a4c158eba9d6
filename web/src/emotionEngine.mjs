// Emotion rules as the host describes them: each term scores the mean of its channels (the larger
// of the inner value and the outer mean for an aggregate-max term), a rule matches with its weakest
// term, switches on at its threshold and off 0.02 below it, ramps linearly over its durations, and
// only one rule (the first active, else the first still fading) keeps a weight.
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

function channel(weights, name) {
  let v = Number(weights[name] ?? 0);
  if (Number.isNaN(v)) return 0;
  if (Math.abs(v) > 1.5) v /= 100;
  return clamp(v, 0, 1);
}

export function termScore(term, weights) {
  const channels = Array.isArray(term.channels) ? term.channels : [];
  if (channels.length === 0) return 0;
  if (term.aggregateMax && channels.length >= 3) {
    const [inner, ...outer] = channels;
    const outerMean = outer.reduce((a, n) => a + channel(weights, n), 0) / outer.length;
    return Math.max(channel(weights, inner), outerMean);
  }
  return channels.reduce((a, n) => a + channel(weights, n), 0) / channels.length;
}

export class EmotionEngine {
  constructor() {
    this.enabled = false;
    this.rules = [];
    this.live = new Map();
  }

  setPatterns(doc) {
    this.enabled = !!(doc && doc.enabled);
    this.rules = doc && Array.isArray(doc.rules) ? doc.rules.filter((r) => r && typeof r === 'object') : [];
    const ids = new Set(this.rules.map((r) => r.id));
    for (const id of [...this.live.keys()]) if (!ids.has(id)) this.live.delete(id);
  }

  // Advances every rule by dt seconds; returns { targetPreset: weight } of the rule that holds a weight.
  tick(weights, dt) {
    if (!this.enabled) {
      this.live.clear();
      return {};
    }
    for (const rule of this.rules) {
      const prev = this.live.get(rule.id) ?? { active: false, weight: 0 };
      const terms = Array.isArray(rule.terms) ? rule.terms : [];
      const enabled = rule.enabled !== false;
      const raw = enabled && terms.length > 0 ? Math.min(1, ...terms.map((t) => termScore(t, weights))) : 0;
      const th = clamp(Number(rule.activateThreshold ?? 0.35), 0.05, 0.95);
      const release = Math.max(th - 0.02, 0.05);
      const active = prev.active ? raw >= release : raw >= th;
      const target = active && enabled ? 1 : 0;
      let weight = prev.weight;
      const enter = Number(rule.enterDurationSec ?? 0.25);
      const exit = Number(rule.exitDurationSec ?? 0.35);
      if (rule.isBinary && enter <= 0 && exit <= 0) {
        weight = target;
      } else if (target > weight) {
        const d = Math.max(enter, 0);
        weight = Math.min(weight + (d > 0.000001 ? dt / d : 1), target);
      } else if (target < weight) {
        const d = Math.max(exit, 0);
        weight = Math.max(weight - (d > 0.000001 ? dt / d : 1), target);
      }
      if (weight < 0.0001) weight = 0;
      this.live.set(rule.id, { active, weight, enabled });
    }
    const winner = this.rules.find((r) => this.live.get(r.id)?.enabled && this.live.get(r.id).active)
      ?? this.rules.find((r) => this.live.get(r.id)?.enabled && this.live.get(r.id).weight > 0.0001);
    if (!winner) return {};
    for (const rule of this.rules) if (rule.id !== winner.id) this.live.get(rule.id).weight = 0;
    return { [winner.targetPreset]: this.live.get(winner.id).weight };
  }
}
