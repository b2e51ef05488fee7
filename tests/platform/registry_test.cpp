#include <gtest/gtest.h>

#include <brio/registry.h>

namespace brio {
namespace {

struct Greeter {
  virtual ~Greeter() = default;
  virtual std::string greeting() const = 0;
};

struct Hello : Greeter {
  std::string greeting() const override { return "hello"; }
};

constexpr registry::Component<Greeter> kGreeter{"TestGreeter"};

TEST(Registry, MakesWhatTheHostProvidedUntilItIsRemoved) {
  EXPECT_FALSE(registry::isProvided(kGreeter));
  EXPECT_EQ(registry::make(kGreeter), nullptr);

  registry::provide(kGreeter, [] { return std::make_shared<Hello>(); });
  ASSERT_TRUE(registry::isProvided(kGreeter));
  const auto first = registry::make(kGreeter);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->greeting(), "hello");
  EXPECT_NE(registry::make(kGreeter), first) << "each lookup makes a new instance";

  registry::provide<Greeter>(kGreeter, nullptr);
  EXPECT_EQ(registry::make(kGreeter), nullptr);
}

TEST(Registry, AFactoryMayLookUpAnotherComponent) {
  constexpr registry::Component<Greeter> kOuter{"TestOuterGreeter"};
  registry::provide(kGreeter, [] { return std::make_shared<Hello>(); });
  registry::provide(kOuter, [] { return registry::make(kGreeter); });
  ASSERT_NE(registry::make(kOuter), nullptr);
  registry::provide<Greeter>(kOuter, nullptr);
  registry::provide<Greeter>(kGreeter, nullptr);
}

}  // namespace
}  // namespace brio
