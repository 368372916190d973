// The learning step of tiny networks, such as 2-2-1: there the step's arithmetic is a few
// dozen operations, and what the fast step does around it (packed copies, work left for
// later, kernels chosen per row, five checks) costs more than it saves. So these take the
// plain sequence's loops, in its order, straight on the tables, and check only that nothing
// changed since the network's shape and the matrix's unused entries were last found fit.
//
// The common shapes have a step of their own with the counts fixed when it is compiled, so
// that every loop unrolls and every neuron value stays in a register; the others share one
// with the counts known at run time.
#include "tinystep.h"

#include "learnstep.h"
#include "logistic.h"
#include "neuronet.h"
#include "weightstore.h"

#include "platform/expbody.h"

#include <array>
#include <atomic>
#include <type_traits>
#include <utility>

namespace {

// Networks of at most this many layers, each of at most this many neurons with the bias, step
// here.
constexpr std::size_t tinyLayers = 4;
constexpr std::int32_t tinyCount = 8;

// CNeuron::Logistic, inline. Its exponent is stopped at logisticExpLeast, so every exponent
// that reaches the exp lies in the short chain's range unless it is NaN or near the overflow.
static_assert(qm::logisticExpLeast >= expShortLeast && expShortMost < qm::logisticExpMax);
inline double logistic(double x) {
    const auto exp = [](double m) __attribute__((always_inline)) { return expOfLogisticRange(m); };
    return qm::logisticOf(x, exp);
}

template <auto V> using Const = std::integral_constant<decltype(V), V>;

// f(j) for j = from, ..., to - 1, in that order: written out where both ends are constants,
// so that every index in f is one too.
template <std::int32_t A, std::int32_t B, class F> inline void upward(Const<A>, Const<B>, F&& f) {
    [&]<std::int32_t... J>(std::integer_sequence<std::int32_t, J...>) { (f(Const<A + J>{}), ...); }
    (std::make_integer_sequence<std::int32_t, (B > A ? B - A : 0)>{});
}
template <class F> inline void upward(std::int32_t from, std::int32_t to, F&& f) {
    for (std::int32_t j = from; j < to; ++j) f(j);
}
// f(j) for j = from - 1, ..., to, in that order.
template <std::int32_t A, std::int32_t B, class F> inline void downward(Const<A>, Const<B>, F&& f) {
    [&]<std::int32_t... J>(std::integer_sequence<std::int32_t, J...>) { (f(Const<A - 1 - J>{}), ...); }
    (std::make_integer_sequence<std::int32_t, (A > B ? A - B : 0)>{});
}
template <class F> inline void downward(std::int32_t from, std::int32_t to, F&& f) {
    for (std::int32_t j = from - 1; j >= to; --j) f(j);
}
template <std::int32_t I> inline Const<I + 1> next(Const<I>) { return {}; }
template <std::int32_t I> inline Const<I - 1> previous(Const<I>) { return {}; }
inline std::int32_t next(std::int32_t i) { return i + 1; }
inline std::int32_t previous(std::int32_t i) { return i - 1; }

// The I-th of the counts C: a free function, because a class's own static array cannot name a
// return type inside that class (clang rejects it).
template <std::int32_t I, std::int32_t... C> constexpr std::int32_t nth() {
    constexpr std::int32_t counts[] = {C...};
    return counts[I];
}

// The layer counts, bias included, as the step's loops see them: fixed when compiled, or the
// counts the check found.
template <std::int32_t... C> struct Fixed {
    explicit Fixed(std::span<const std::int32_t>) {}
    static constexpr Const<static_cast<std::int32_t>(sizeof...(C))> layers{};
    template <std::int32_t I> static constexpr Const<nth<I, C...>()> count(Const<I>) { return {}; }
};

struct Found {
    std::int32_t layers;
    const std::int32_t* counts;
    explicit Found(std::span<const std::int32_t> c) : layers(static_cast<std::int32_t>(c.size())), counts(c.data()) {}
    std::int32_t count(std::int32_t i) const { return counts[i]; }
};

} // namespace

namespace qm {

template <class Shape>
bool TinyStep::stepAs(const TinyStep& tiny, CNeuronet& net, WeightStore& store, const CMusterPaar& pair) {
    const Shape s(tiny.counts_);
    const std::int32_t layers = s.layers;
    const auto last = previous(s.layers);
    const CNeuronlayer* l = net.Layers.data();
    bool same = net.Layers.size() == static_cast<std::size_t>(layers) && net.LayerCount == layers &&
                pair.Inputs.size() >= static_cast<std::size_t>(s.count(Const<0>{}) - 1) &&
                pair.Targets.size() >= static_cast<std::size_t>(s.count(last) - 1);
    upward(Const<0>{}, s.layers, [&](auto i) {
        same = same && l[i].Count == s.count(i) && l[i].Neurons.size() == static_cast<std::size_t>(s.count(i));
    });
    if (!same) return false;

    // Every neuron value of the step in locals: the loops below then load and store only the
    // tables' entries, which the compiler must take to alias the neurons.
    CNeuron* n[tinyLayers];
    qm::WeightStore::TableSlice t[tinyLayers - 1];
    double o[tinyLayers][tinyCount], sum[tinyLayers][tinyCount], d[tinyLayers][tinyCount];
    upward(Const<0>{}, s.layers, [&](auto i) {
        n[i] = net.Layers[static_cast<std::size_t>(i)].Neurons.data();
        o[i][0] = n[i][0].Output; // the bias, as it stands
    });
    upward(Const<0>{}, last, [&](auto i) { t[i] = store.tableSlice(i); });
    const double* x = pair.Inputs.data();
    upward(Const<1>{}, s.count(Const<0>{}), [&](auto k) { o[0][k] = x[k - 1]; });
    upward(Const<1>{}, s.layers, [&](auto i) {
        const auto h = previous(i);
        const double* w = t[h].w;
        const std::size_t stride = t[h].stride;
        upward(Const<1>{}, s.count(i), [&](auto j) {
            double a = 0;
            upward(Const<0>{}, s.count(h), [&](auto k) {
                a = a + o[h][k] * w[static_cast<std::size_t>(k) * stride + static_cast<std::size_t>(j)];
            });
            sum[i][j] = a;
            o[i][j] = logistic(a);
        });
    });
    const double* target = pair.Targets.data();
    upward(Const<1>{}, s.count(last), [&](auto j) {
        const double oj = o[last][j];
        d[last][j] = ((target[j - 1] - oj) * oj) * (1 - oj);
    });
    // Error terms from the weights before the step, then every change, weight by weight.
    downward(last, Const<1>{}, [&](auto i) {
        const auto u = next(i);
        const double* w = t[i].w;
        const std::size_t stride = t[i].stride;
        upward(Const<1>{}, s.count(i), [&](auto j) {
            double a = 0;
            upward(Const<1>{}, s.count(u), [&](auto k) {
                a = a + w[static_cast<std::size_t>(j) * stride + static_cast<std::size_t>(k)] * d[u][k];
            });
            const double oj = o[i][j];
            d[i][j] = (oj * a) * (1 - oj);
        });
    });
    const double eta = net.Eta, momentum = net.Momentum;
    upward(Const<0>{}, last, [&](auto i) {
        const auto u = next(i);
        upward(Const<0>{}, s.count(i), [&](auto j) {
            const double eo = eta * o[i][j];
            const std::size_t row = static_cast<std::size_t>(j) * t[i].stride;
            double *w = t[i].w + row, *c = t[i].c + row, *lc = t[i].lc + row;
            upward(Const<1>{}, s.count(u), [&](auto k) {
                const double ck = lc[k] * momentum + eo * d[u][k];
                c[k] = ck;
                lc[k] = ck;
                w[k] = w[k] + ck;
            });
        });
    });
    upward(Const<1>{}, s.count(Const<0>{}), [&](auto k) { n[0][k].Output = o[0][k]; });
    upward(Const<1>{}, s.layers, [&](auto i) {
        upward(Const<1>{}, s.count(i), [&](auto j) {
            CNeuron& m = n[i][j];
            m.NetInput = sum[i][j];
            m.Output = o[i][j];
            m.Delta = d[i][j];
        });
    });
    return true;
}

namespace {
std::atomic<TinyStep::Choice> forced{TinyStep::Choice::Best};
}

void TinyStep::force(Choice choice) { forced.store(choice, std::memory_order_relaxed); }

bool TinyStep::fits(CNeuronet& net, WeightStore& store) {
    step_ = nullptr;
    counts_.clear();
    const Choice choice = forced.load(std::memory_order_relaxed);
    if (choice == Choice::None || !net.shapeFits() || net.Layers.size() > tinyLayers) return false;
    for (const CNeuronlayer& l : net.Layers)
        if (l.Count > tinyCount) return false;
    if (!store.unusedIdle(net.step_->blocks())) return false;
    for (const CNeuronlayer& l : net.Layers) counts_.push_back(l.Count); // within tinyCount, once
    // Done once for the steps that follow: only a fast step leaves work for later or takes
    // copies, and that is another network's, which renews the stamp when it claims the matrix,
    // or this one's after its layers failed this check.
    store.stepOnTables(net.step_->blocks());
    store_ = &store;
    stamp_ = store.stamp();
    // Three layers of 1 to fixedMost neurons each have a step of their own, at index
    // ((c0 - 2) * fixedMost + c1 - 2) * fixedMost + c2 - 2 of their counts c0, c1, c2.
    constexpr std::int32_t fixedMost = 4;
    using Step = bool (*)(const TinyStep&, CNeuronet&, WeightStore&, const CMusterPaar&);
    static constexpr auto fixed = []<std::int32_t... I>(std::integer_sequence<std::int32_t, I...>) {
        constexpr std::int32_t f = fixedMost;
        return std::array<Step, sizeof...(I)>{&stepAs<Fixed<2 + I / (f * f), 2 + I / f % f, 2 + I % f>>...};
    }
    (std::make_integer_sequence<std::int32_t, fixedMost * fixedMost * fixedMost>{});
    const std::vector<std::int32_t>& c = counts_;
    const auto within = [](std::int32_t n) { return n >= 2 && n < 2 + fixedMost; };
    if (choice == Choice::Best && c.size() == 3 && within(c[0]) && within(c[1]) && within(c[2]))
        step_ = fixed[static_cast<std::size_t>(((c[0] - 2) * fixedMost + c[1] - 2) * fixedMost + c[2] - 2)];
    else
        step_ = stepAs<Found>;
    return true;
}

bool TinyStep::step(CNeuronet& net, WeightStore& store, const CMusterPaar& pair) {
    if (step_ && store_ == &store && stamp_ == store.stamp() && step_(*this, net, store, pair)) return true;
    // Something changed since the last look, or the pair is short.
    return fits(net, store) && step_(*this, net, store, pair);
}

void TinyStep::size(const std::vector<CNeuronlayer>& layers) {
    counts_.clear();
    counts_.reserve(layers.size()); // the check then fills it without allocating
}

} // namespace qm
