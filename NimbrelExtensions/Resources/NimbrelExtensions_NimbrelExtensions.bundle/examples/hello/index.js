// The smallest extension: proves the link to the launcher and says hello in
// its log.
NimbrelExtension.main(async (nimbrel, environment) => {
  const answer = await nimbrel.ping({ from: "hello" });
  await nimbrel.log(
    `Hello from an extension on API ${environment.nimbrelVersion} (ping answered ${answer})`
  );
});
