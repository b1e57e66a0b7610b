import type { ReactNode } from 'react';
import { CircleCheck, ShieldCheck } from 'lucide-react';
import type { LauncherStatus, ProgressPayload } from '../../shared/types';
import { ProgressBlock } from './ProgressBlock';
import { StatusItem } from './StatusItem';

interface StatusBandProps {
  status: LauncherStatus | null;
  progress: ProgressPayload;
  children: ReactNode;
}

export function StatusBand({ status, progress, children }: StatusBandProps) {
  const client = status?.gameExists === true ? 'Instalado' : 'Não instalado';
  const version = typeof status?.installedVersion === 'string' ? status.installedVersion : 'Pendente';
  return (
    <section className="statusBand">
      <StatusItem icon={ShieldCheck} label="Cliente" value={client} />
      <StatusItem icon={CircleCheck} label="Versão" value={version} />
      <ProgressBlock progress={progress} />
      {children}
    </section>
  );
}
