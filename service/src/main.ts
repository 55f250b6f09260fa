import { configFromEnv } from './config.js';
import { demoPassword, seedDemoAccount } from './seed.js';
import { startService } from './server.js';

// Local development and test stand-in for the Lumra service. Not the real service: it transcribes
// nothing and keeps everything in a SQLite file under its data folder.
async function main(): Promise<void> {
  const config = configFromEnv();
  const service = await startService(config);
  const demo = await seedDemoAccount(service.app, demoPassword(config.dataDir, process.env.LUMRA_DEMO_PASSWORD));
  console.log(`Lumra stand-in service listening on ${service.url} (data: ${config.dataDir})`);
  if (config.testHooks) console.log('Test hooks are ON (/__test/…): for automated tests only.');
  console.log(`Demo account: ${demo.email}  password: ${demo.password}`);
  const stop = () => {
    void service.close().then(() => process.exit(0));
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

main().catch((err: unknown) => {
  console.error(`lumra stand-in: ${err instanceof Error ? err.message : String(err)}`);
  process.exit(1);
});
