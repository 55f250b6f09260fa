// The stand-in sends no e-mail: codes go to the service's log, and, when test hooks are on, to a
// mailbox that tests read.
export type CodePurpose = 'verify' | 'reset';

export class Mailer {
  private readonly latest = new Map<string, string>();

  constructor(
    private readonly log: (line: string) => void,
    private readonly keepForTests: boolean,
  ) {}

  sendCode(email: string, purpose: CodePurpose, code: string): void {
    const what = purpose === 'verify' ? 'verification' : 'password reset';
    this.log(`[mail] ${what} code for ${email}: ${code}`);
    if (this.keepForTests) this.latest.set(`${purpose}:${email}`, code);
  }

  latestCode(email: string, purpose: CodePurpose): string | null {
    return this.latest.get(`${purpose}:${email}`) ?? null;
  }
}
